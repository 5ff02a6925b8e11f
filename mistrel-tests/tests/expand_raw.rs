//! Raw identifiers in field names, type names and format strings.

use mistrel::Error;

#[derive(Error, Debug)]
#[error("{type} {kind} {}", .r#type.len())]
struct Raw {
    r#type: String,
    r#kind: u8,
}

#[derive(Error, Debug)]
enum r#Enum {
    #[error("{match}")]
    r#Match { r#match: u8 },
    #[error("{0}")]
    r#Type(&'static str),
}

#[test]
fn raw_names() {
    let r = Raw {
        r#type: "ab".into(),
        r#kind: 7,
    };
    assert_eq!(r.to_string(), "ab 7 2");
    assert_eq!(r#Enum::r#Match { r#match: 4 }.to_string(), "4");
    assert_eq!(r#Enum::r#Type("t").to_string(), "t");
}
