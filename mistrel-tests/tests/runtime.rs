//! The runtime items that generated code names, called the way generated
//! code calls them: on the bindings a display body destructures, which are
//! references to the fields.

use std::error::Error as _;
use std::fmt;
use std::path::{Path, PathBuf};

use mistrel::__private18::{AsDisplay as _, AsDynError as _, Var};
use mistrel::Error;

struct Shown;

impl fmt::Display for Shown {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        // Honours the formatter's flags, which `{}` leaves at their defaults.
        write!(f, "shown(width={:?})", f.width())
    }
}

#[test]
fn as_display_prints_as_the_field_would() {
    // Each binding is what `let Self { field } = self;` gives: `&FieldType`.
    let path: &PathBuf = &PathBuf::from("/tmp/a b");
    let borrowed: &&Path = &Path::new("/etc");
    let text: &String = &String::from("text");
    let slice: &&str = &"slice";
    let number: &u64 = &42;
    let shown: &Shown = &Shown;
    let cases: [(u32, String, &str); 6] = [
        (line!(), path.as_display().to_string(), "/tmp/a b"), // through .display()
        (line!(), borrowed.as_display().to_string(), "/etc"), // a `&Path` field
        (line!(), text.as_display().to_string(), "text"),
        (line!(), slice.as_display().to_string(), "slice"), // a `&str` field
        (line!(), number.as_display().to_string(), "42"),
        (line!(), shown.as_display().to_string(), "shown(width=None)"),
    ];
    for (line, actual, expected) in cases {
        assert_eq!(actual, expected, "case on line {line}");
    }
}

#[test]
fn var_formats_the_fields_pointer_not_the_bindings() {
    let value = 7u8;
    let raw: *const u8 = &value;
    let reference: &u8 = &value;
    // The bindings are references to the fields; their own addresses differ.
    let (raw_binding, reference_binding) = (&raw, &reference);
    assert_eq!(format!("{:p}", Var(raw_binding)), format!("{raw:p}"));
    assert_eq!(
        format!("{:p}", Var(reference_binding)),
        format!("{reference:p}")
    );
    assert_eq!(format!("{:#p}", Var(raw_binding)), format!("{raw:#p}"));
}

#[derive(Debug)]
struct Leaf;

impl fmt::Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("leaf")
    }
}

impl std::error::Error for Leaf {}

#[test]
fn as_dyn_error_views_concrete_and_boxed_sources() {
    type Dyn = dyn std::error::Error;
    type Send_ = dyn std::error::Error + Send;
    type SendSync = dyn std::error::Error + Send + Sync;
    let leaf = Leaf;
    let boxed: Box<SendSync> = Box::new(Leaf);
    let boxed_send: Box<Send_> = Box::new(Leaf);
    let boxed_plain: Box<Dyn> = Box::new(Leaf);
    // Method calls on fields, as in `self.source.as_dyn_error()`: a boxed
    // trait object derefs to the trait object, which views itself.
    let views: [&(dyn std::error::Error + 'static); 4] = [
        leaf.as_dyn_error(),
        boxed.as_dyn_error(),
        boxed_send.as_dyn_error(),
        boxed_plain.as_dyn_error(),
    ];
    for v in views {
        assert_eq!(v.to_string(), "leaf");
        assert!(
            v.is::<Leaf>(),
            "the view is the source itself, not a wrapper"
        );
    }
    let unwind_safe: Box<dyn std::error::Error + Send + Sync + std::panic::UnwindSafe> =
        Box::new(Leaf);
    assert!(unwind_safe.as_dyn_error().is::<Leaf>());
}

#[derive(Error, Debug)]
#[error("cannot open {path}")]
pub struct OpenError {
    path: PathBuf,
    #[source]
    cause: Leaf,
}

#[test]
fn path_fields_display_in_messages() {
    let e = OpenError {
        path: PathBuf::from("/srv/data"),
        cause: Leaf,
    };
    assert_eq!(e.to_string(), "cannot open /srv/data");
    assert_eq!(e.source().map(|s| s.to_string()).as_deref(), Some("leaf"));
}
