#[derive(Error)]
#[error("cannot open {path:?}: {}", .cause)]
pub struct OpenError {
    path: PathBuf,
    #[source]
    cause: io::Error,
}
