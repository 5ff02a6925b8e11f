use mistrel::Error;

#[derive(Error)]
pub union Bits {
    word: u32,
    bytes: [u8; 4],
}

// The placeholder impls keep code that uses the type free of follow-up
// errors: the one error is the union's.
pub fn describe(bits: &Bits) -> String {
    bits.to_string()
}
