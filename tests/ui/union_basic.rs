use mistrel::Error;

#[derive(Error, Debug)]
pub union Bits {
    word: u32,
    bytes: [u8; 4],
}
