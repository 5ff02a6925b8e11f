#[derive(Error)]
#[error("{0} at {1:#x}")]
struct Pair(String, u32);
