use core::fmt::{self, Pointer};

/// A field binding formatted with `{field:p}`. The binding is a reference to
/// the field; formatting the binding itself would print where the reference
/// lives, so this forwards to the `Pointer` impl of the field's value.
pub struct Var<'a, T: ?Sized>(pub &'a T);

impl<T: Pointer + ?Sized> Pointer for Var<'_, T> {
    #[inline]
    fn fmt(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        Pointer::fmt(self.0, formatter)
    }
}
