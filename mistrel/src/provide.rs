#[cfg(mistrel_provide)]
use core::error::{Error, Request};

/// Passes a request for a backtrace on to a source error, so that an error
/// without a backtrace of its own hands out its source's.
#[cfg(mistrel_provide)]
pub trait MistrelProvide: Sealed {
    fn mistrel_provide<'a>(&'a self, request: &mut Request<'a>);
}

#[cfg(mistrel_provide)]
impl<T: Error + ?Sized> MistrelProvide for T {
    #[inline]
    fn mistrel_provide<'a>(&'a self, request: &mut Request<'a>) {
        self.provide(request);
    }
}

#[cfg(mistrel_provide)]
pub trait Sealed {}
#[cfg(mistrel_provide)]
impl<T: Error + ?Sized> Sealed for T {}

/// Without the request API a backtrace field cannot be served. This stand-in
/// keeps the generated `provide` method's call resolvable, so that the only
/// error a user sees is the compiler's own about the unstable API. It takes
/// the request by `&mut` so that the call reborrows it, as the real one does,
/// rather than moving it and adding an error of its own.
#[cfg(not(mistrel_provide))]
pub trait MistrelProvide {
    fn mistrel_provide<R: ?Sized>(&self, request: &mut R);
}

#[cfg(not(mistrel_provide))]
impl<T: ?Sized> MistrelProvide for T {
    #[inline]
    fn mistrel_provide<R: ?Sized>(&self, _request: &mut R) {}
}
