#[derive(Error, Debug)]
pub enum Never {}
