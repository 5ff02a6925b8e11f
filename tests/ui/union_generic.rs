use mistrel::Error;

#[derive(Error)]
pub union Slot<'a, T: Copy, const N: usize = 4>
where
    T: Clone,
{
    value: T,
    borrowed: &'a [u8; N],
}
