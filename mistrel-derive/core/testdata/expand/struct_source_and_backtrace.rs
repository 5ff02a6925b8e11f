// Distinct source and backtrace fields, the backtrace optional; no display.
#[derive(Error, Debug)]
pub struct Traced {
    #[source]
    inner: Inner,
    #[backtrace]
    trace: Option<Backtrace>,
}
