// `#[error(transparent)]` needs exactly one field and no `#[source]`, and
// belongs on the struct or variant.
use mistrel::Error;

#[derive(Error, Debug)]
#[error(transparent)]
pub struct TwoFields(std::io::Error, u8);

#[derive(Error, Debug)]
#[error(transparent)]
pub struct WithSource(#[source] std::io::Error);

#[derive(Error, Debug)]
pub enum VariantTwoFields {
    #[error(transparent)]
    A(std::io::Error, u8),
}

#[derive(Error, Debug)]
#[error(transparent)]
pub enum InheritedByUnit {
    A(std::io::Error),
    B,
}

#[derive(Error, Debug)]
pub enum VariantWithSource {
    #[error(transparent)]
    A(#[source] std::io::Error),
}

#[derive(Error, Debug)]
#[error("x")]
pub struct OnField(#[error(transparent)] std::io::Error);
