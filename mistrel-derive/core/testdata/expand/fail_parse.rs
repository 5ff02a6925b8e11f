#[derive(Error)]
struct Broken<T> where T Clone { a: T }
