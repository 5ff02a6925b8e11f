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
/// errors a user sees are the compiler's own about the unstable API.
#[cfg(not(mistrel_provide))]
pub trait MistrelProvide {
    fn mistrel_provide<R>(&self, request: R);
}

#[cfg(not(mistrel_provide))]
impl<T: ?Sized> MistrelProvide for T {
    #[inline]
    fn mistrel_provide<R>(&self, _request: R) {}
}
