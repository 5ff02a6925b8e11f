use mistrel::Error;

#[derive(Error, Debug)]
#[error(transparent, extra)]
pub struct TransparentWithMore(std::io::Error);

#[derive(Error, Debug)]
pub enum FmtWithoutEq {
    #[error(fmt render)]
    Io(std::io::Error),
}

#[derive(Error, Debug)]
pub enum FmtWithoutPath {
    #[error(fmt = 1)]
    Io(std::io::Error),
}

#[derive(Error, Debug)]
#[error("{}", .0u8)]
pub struct SuffixedIndex(u8);

#[derive(Error, Debug)]
#[error("{}", .4294967296)]
pub struct HugeIndex(u8);
