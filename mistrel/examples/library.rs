//! A library error: generic over the keys and over the backend's error,
//! with the bounds the derive infers, and a transparent variant that passes
//! the backend's error through unchanged.
//!
//!     cargo run -p mistrel --example library

use std::error::Error as _;
use std::io;

use mistrel::Error;

/// Errors of a small key-value store.
#[derive(Error, Debug)]
pub enum StoreError<K, E> {
    // `{key:?}` asks `K: Debug` of the Display impl, and nothing of `E`.
    #[error("no entry for {key:?}")]
    NotFound { key: K },
    #[error("entry {key:?} is {size} bytes, at most {limit} allowed")]
    TooLarge { key: K, size: usize, limit: usize },
    // Display and source both come from the backend's error: this asks
    // `E: Display` and `E: Error`.
    #[error(transparent)]
    Backend(E),
}

/// The backend's own error, with a source of its own.
#[derive(Error, Debug)]
#[error("backend unavailable after {attempts} attempts")]
pub struct Unavailable {
    attempts: u32,
    #[source]
    last: io::Error,
}

/// A store over any key type that can be compared.
pub struct Store<K> {
    entries: Vec<(K, Vec<u8>)>,
    limit: usize,
    online: bool,
}

impl<K: PartialEq> Store<K> {
    pub fn get(&self, key: K) -> Result<&[u8], StoreError<K, Unavailable>> {
        self.check_online()?;
        match self.entries.iter().find(|(k, _)| *k == key) {
            Some((_, value)) => Ok(value),
            None => Err(StoreError::NotFound { key }),
        }
    }

    pub fn put(&mut self, key: K, value: Vec<u8>) -> Result<(), StoreError<K, Unavailable>> {
        self.check_online()?;
        if value.len() > self.limit {
            let (size, limit) = (value.len(), self.limit);
            return Err(StoreError::TooLarge { key, size, limit });
        }
        self.entries.push((key, value));
        Ok(())
    }

    fn check_online(&self) -> Result<(), StoreError<K, Unavailable>> {
        if self.online {
            return Ok(());
        }
        let last = io::Error::new(io::ErrorKind::TimedOut, "connection timed out");
        Err(StoreError::Backend(Unavailable { attempts: 3, last }))
    }
}

/// Prints what the store answered, and the source of an error if it has one.
fn show(result: Result<impl std::fmt::Debug, StoreError<&str, Unavailable>>) {
    match result {
        Ok(value) => println!("ok: {value:?}"),
        Err(e) => match e.source() {
            Some(source) => println!("error: {e}\n  caused by: {source}"),
            None => println!("error: {e}"),
        },
    }
}

fn main() {
    let mut store = Store {
        entries: Vec::new(),
        limit: 4096,
        online: true,
    };
    show(store.put("session", b"token".to_vec()));
    show(store.get("session").map(String::from_utf8_lossy));
    show(store.get("profile"));
    show(store.put("avatar", vec![0; 9000]));
    store.online = false;
    // Transparent: the backend's message, and its source, not itself.
    show(store.get("session"));
}
