//! The C ABI of the core, as declared in `core/abi/abi.h`.

use std::ffi::c_void;

pub const IDENT: u8 = 0;
pub const PUNCT: u8 = 1;
pub const LITERAL: u8 = 2;
pub const GROUP: u8 = 3;

pub const TEXT_IN_OUTPUT: u8 = 0;
pub const TEXT_IN_INPUT: u8 = 1;

/// One token record; see `MistrelToken` in the header for each member.
#[repr(C)]
pub struct Token {
    pub kind: u8,
    pub flag: u8,
    pub ch: u8,
    pub origin: u8,
    pub span: u32,
    pub open: u32,
    pub close: u32,
    pub size: u32,
    pub text_offset: u32,
    pub text_len: u32,
}

const _: () = assert!(std::mem::size_of::<Token>() == 28);

impl Token {
    /// A record with the members that every kind has; the rest are zero.
    pub fn new(kind: u8, flag: u8, ch: u8, span: u32) -> Token {
        Token {
            kind,
            flag,
            ch,
            origin: 0,
            span,
            open: 0,
            close: 0,
            size: 0,
            text_offset: 0,
            text_len: 0,
        }
    }
}

#[repr(C)]
pub struct Host {
    pub ctx: *mut c_void,
    pub resolved_at: Option<unsafe extern "C" fn(*mut c_void, u32, u32) -> u32>,
    pub located_at: Option<unsafe extern "C" fn(*mut c_void, u32, u32) -> u32>,
    pub join: Option<unsafe extern "C" fn(*mut c_void, u32, u32, *mut u32) -> u8>,
}

/// `Input::flags`: the compiler has the error trait's request API, so the
/// core writes `provide` methods.
pub const PROVIDE: u32 = 1;

#[repr(C)]
pub struct Input {
    pub tokens: *const Token,
    pub len: usize,
    pub text: *const u8,
    pub text_len: usize,
    pub host: Host,
    pub flags: u32,
}

const _: () = assert!(std::mem::offset_of!(Input, flags) == 8 * std::mem::size_of::<*const u8>());

#[repr(C)]
pub struct Output {
    pub tokens: *const Token,
    pub len: usize,
    pub text: *const u8,
    pub text_len: usize,
    pub owner: *mut c_void,
}

extern "C" {
    pub fn mistrel_derive_error(input: *const Input, output: *mut Output) -> i32;
    pub fn mistrel_free_output(output: *mut Output);
}

/// The core's answer, freed when dropped (also while unwinding).
pub struct OwnedOutput(pub Output);

impl OwnedOutput {
    pub fn empty() -> Self {
        OwnedOutput(Output {
            tokens: std::ptr::null(),
            len: 0,
            text: std::ptr::null(),
            text_len: 0,
            owner: std::ptr::null_mut(),
        })
    }

    pub fn tokens(&self) -> &[Token] {
        if self.0.tokens.is_null() {
            return &[];
        }
        // SAFETY: the core wrote `len` records at `tokens`, alive until freed.
        unsafe { std::slice::from_raw_parts(self.0.tokens, self.0.len) }
    }

    pub fn text(&self) -> &[u8] {
        if self.0.text.is_null() {
            return &[];
        }
        // SAFETY: as for `tokens`.
        unsafe { std::slice::from_raw_parts(self.0.text, self.0.text_len) }
    }
}

impl Drop for OwnedOutput {
    fn drop(&mut self) {
        // SAFETY: the output was written by `mistrel_derive_error` (or is
        // empty), and freeing it twice is harmless.
        unsafe { mistrel_free_output(&mut self.0) };
    }
}
