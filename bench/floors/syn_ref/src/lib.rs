//! A small syn-based derive of Display and Error, the kind a project that
//! already builds syn (through serde_derive) could add: it parses its input
//! with syn, with syn's default features, and emits the impls with quote. It
//! handles what the marginal bench's error types use: `#[error("...")]` with
//! field names or positions inline, `#[error(transparent)]`, `#[source]` and
//! `#[from]`. Generics pass through without inferred bounds.
extern crate proc_macro;

use proc_macro2::{Span, TokenStream};
use quote::{format_ident, quote};
use syn::parse::ParseStream;
use syn::{Attribute, Data, DeriveInput, Fields, Ident, LitStr, Member, Type};

#[proc_macro_derive(Error, attributes(error, source, from))]
pub fn derive_error(input: proc_macro::TokenStream) -> proc_macro::TokenStream {
    let input = syn::parse_macro_input!(input as DeriveInput);
    expand(&input)
        .unwrap_or_else(syn::Error::into_compile_error)
        .into()
}

enum Message {
    Text(LitStr),
    Transparent,
}

fn message(attrs: &[Attribute], span: Span) -> syn::Result<Message> {
    for attr in attrs.iter().filter(|a| a.path.is_ident("error")) {
        return attr.parse_args_with(|input: ParseStream| {
            if input.peek(Ident) {
                let word: Ident = input.parse()?;
                if word == "transparent" {
                    return Ok(Message::Transparent);
                }
                return Err(syn::Error::new(
                    word.span(),
                    "expected a string or `transparent`",
                ));
            }
            Ok(Message::Text(input.parse()?))
        });
    }
    Err(syn::Error::new(span, "missing #[error(...)]"))
}

struct Field<'a> {
    member: Member,
    binding: Ident,
    ty: &'a Type,
    source: bool,
    from: bool,
}

fn fields(fields: &Fields) -> Vec<Field<'_>> {
    fields
        .iter()
        .enumerate()
        .map(|(i, f)| {
            let has = |name: &str| f.attrs.iter().any(|a| a.path.is_ident(name));
            let (member, binding) = match &f.ident {
                Some(id) => (Member::Named(id.clone()), id.clone()),
                None => (Member::Unnamed(i.into()), format_ident!("_{}", i)),
            };
            let from = has("from");
            let named_source = f.ident.as_ref().is_some_and(|id| id == "source");
            Field {
                member,
                binding,
                ty: &f.ty,
                source: from || has("source") || named_source,
                from,
            }
        })
        .collect()
}

// `{0}` and `{1:?}` name the bindings `_0` and `_1`.
fn positional(lit: &LitStr) -> LitStr {
    let text = lit.value();
    let mut out = String::with_capacity(text.len() + 4);
    let mut chars = text.chars().peekable();
    while let Some(c) = chars.next() {
        out.push(c);
        if c == '{' {
            if chars.peek() == Some(&'{') {
                out.push(chars.next().unwrap_or('{'));
            } else if chars.peek().is_some_and(char::is_ascii_digit) {
                out.push('_');
            }
        }
    }
    LitStr::new(&out, lit.span())
}

// One arm of `fmt` and one of `source`, for a struct (`path` is `Self`) or a
// variant (`Self::V`).
fn arms(
    path: TokenStream,
    attrs: &[Attribute],
    fs: &[Field],
    span: Span,
) -> syn::Result<(TokenStream, TokenStream)> {
    let bindings: Vec<&Ident> = fs.iter().map(|f| &f.binding).collect();
    let parts = fs.iter().map(|f| match &f.member {
        Member::Named(id) => quote!(#id),
        Member::Unnamed(i) => {
            let b = &f.binding;
            quote!(#i: #b)
        }
    });
    let pattern = quote!(#path { #(#parts),* });
    let display = match message(attrs, span)? {
        Message::Text(lit) => {
            let lit = positional(&lit);
            quote!(#[allow(unused_variables)] #pattern => ::core::write!(__f, #lit))
        }
        Message::Transparent => {
            let inner = bindings
                .first()
                .ok_or_else(|| syn::Error::new(span, "transparent needs a field"))?;
            quote!(#pattern => ::core::fmt::Display::fmt(#inner, __f))
        }
    };
    let source = match (
        fs.iter().find(|f| f.source),
        matches!(message(attrs, span)?, Message::Transparent),
    ) {
        (_, true) => {
            let inner = bindings[0];
            quote!(#[allow(unused_variables)] #pattern => ::std::error::Error::source(#inner))
        }
        (Some(f), false) => {
            let b = &f.binding;
            quote!(#[allow(unused_variables)] #pattern => ::core::option::Option::Some(#b as &(dyn ::std::error::Error + 'static)))
        }
        (None, false) => {
            quote!(#[allow(unused_variables)] #pattern => ::core::option::Option::None)
        }
    };
    Ok((display, source))
}

fn from_impl(name: &Ident, path: TokenStream, fs: &[Field]) -> Option<TokenStream> {
    let f = fs.iter().find(|f| f.from)?;
    let (ty, member) = (f.ty, &f.member);
    Some(quote! {
        impl ::core::convert::From<#ty> for #name {
            fn from(source: #ty) -> Self { #path { #member: source } }
        }
    })
}

fn expand(input: &DeriveInput) -> syn::Result<TokenStream> {
    let name = &input.ident;
    let (display, source, froms) = match &input.data {
        Data::Struct(s) => {
            let fs = fields(&s.fields);
            let (d, s) = arms(quote!(Self), &input.attrs, &fs, name.span())?;
            (
                vec![d],
                vec![s],
                from_impl(name, quote!(Self), &fs).into_iter().collect(),
            )
        }
        Data::Enum(e) => {
            let (mut d, mut s, mut f) = (Vec::new(), Vec::new(), Vec::new());
            for v in &e.variants {
                let fs = fields(&v.fields);
                let vname = &v.ident;
                let (a, b) = arms(quote!(Self::#vname), &v.attrs, &fs, vname.span())?;
                d.push(a);
                s.push(b);
                f.extend(from_impl(name, quote!(Self::#vname), &fs));
            }
            (d, s, f)
        }
        Data::Union(_) => return Err(syn::Error::new(name.span(), "a union cannot derive Error")),
    };
    let (impl_generics, ty_generics, where_clause) = input.generics.split_for_impl();
    Ok(quote! {
        impl #impl_generics ::core::fmt::Display for #name #ty_generics #where_clause {
            fn fmt(&self, __f: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
                match self { #(#display,)* }
            }
        }
        impl #impl_generics ::std::error::Error for #name #ty_generics #where_clause {
            fn source(&self) -> ::core::option::Option<&(dyn ::std::error::Error + 'static)> {
                match self { #(#source,)* }
            }
        }
        #(#froms)*
    })
}
