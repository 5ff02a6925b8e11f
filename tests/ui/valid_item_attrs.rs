// Field attributes on the item or a variant, and display attributes that
// contradict each other.
use mistrel::Error;

#[derive(Error, Debug)]
#[error("x")]
#[from]
pub struct FromOnStruct;

#[derive(Error, Debug)]
pub enum SourceOnVariant {
    #[error("x")]
    #[source]
    A,
}

#[derive(Error, Debug)]
#[backtrace]
pub enum BacktraceOnEnum {}

#[derive(Error, Debug)]
#[error(transparent)]
#[error("x")]
pub struct TransparentAndDisplay(std::io::Error);

#[derive(Error, Debug)]
pub enum TransparentAndFmt {
    #[error(transparent)]
    #[error(fmt = render)]
    A(std::io::Error),
}

#[derive(Error, Debug)]
pub enum FmtAndDisplay {
    #[error(fmt = render)]
    #[error("x")]
    A,
}

#[derive(Error, Debug)]
#[error(fmt = render)]
pub struct FmtOnStruct;

fn render(f: &mut std::fmt::Formatter) -> std::fmt::Result {
    f.write_str("x")
}
