use core::fmt::Display;
#[cfg(feature = "std")]
use std::path::{self, Path, PathBuf};

/// Displays a field named in a format string. Generated code calls it on a
/// reference to the field, `field.as_display()`, and method lookup picks the
/// impl: a `Path` or `PathBuf` field matches its own impl on the first
/// lookup step (receiver `&Path`), while any other `T: Display` is only found
/// after autoref, through the impl for `&T`. So no specialization is needed,
/// and a type that is `Display` prints exactly as its own `Display` does.
pub trait AsDisplay<'a>: Sealed {
    type Target: Display;

    fn as_display(&'a self) -> Self::Target;
}

impl<'a, T> AsDisplay<'a> for &T
where
    T: Display + ?Sized + 'a,
{
    type Target = &'a T;

    #[inline]
    fn as_display(&'a self) -> Self::Target {
        *self
    }
}

#[cfg(feature = "std")]
impl<'a> AsDisplay<'a> for Path {
    type Target = path::Display<'a>;

    #[inline]
    fn as_display(&'a self) -> Self::Target {
        self.display()
    }
}

#[cfg(feature = "std")]
impl<'a> AsDisplay<'a> for PathBuf {
    type Target = path::Display<'a>;

    #[inline]
    fn as_display(&'a self) -> Self::Target {
        self.display()
    }
}

pub trait Sealed {}
impl<T: Display + ?Sized> Sealed for &T {}
#[cfg(feature = "std")]
impl Sealed for Path {}
#[cfg(feature = "std")]
impl Sealed for PathBuf {}
