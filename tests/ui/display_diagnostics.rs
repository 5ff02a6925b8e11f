use mistrel::Error;

// In a tuple shape `{0}` could be the field or the first positional
// argument: the error points at that argument, whole.
#[derive(Error, Debug)]
#[error("{0} of {}", self.len())]
pub struct Tuple(u8);

// The first positional argument is found past a named one and the commas
// of a closure.
#[derive(Error, Debug)]
pub enum E {
    #[error("{} {1}", n = 2, |a, b| a + b, 3)]
    V(u8, u8),
}

// Displaying `self` through `Display` recurses without end: the compiler
// warns at the format string.
#[derive(Error, Debug)]
#[error("{self}")]
pub struct Recursive;

// A malformed format string reaches the compiler as written, and the
// compiler reports it in the user's literal.
#[derive(Error, Debug)]
#[error("{x} {")]
pub struct Malformed {
    x: u8,
}

// The same in a variant: the arm holding the warning's item is a block, so
// the expansion parses, and the compiler warns at that variant's string.
#[derive(Error, Debug)]
pub enum RecursiveVariant {
    #[error("{self}")]
    Again,
    #[error("code {0}")]
    Code(u16),
}
