#[derive(Error, Debug)]
#[error(fmt = render)]
pub enum Rendered {
    Tuple(u8, String),
    Unit,
    Named { code: u16, r#type: u8 },
    #[error("own {code}")]
    Own { code: u16 },
    #[error(fmt = crate::other::<u8>)]
    Other(u8),
}
