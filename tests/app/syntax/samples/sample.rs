//! Crate docs
use std::collections::HashMap;

/// A documented struct.
#[derive(Debug, Clone)]
pub struct Point<'a> {
    x: i32,
    name: &'a str,
}

impl<'a> Point<'a> {
    pub fn new(x: i32, name: &'a str) -> Self {
        let raw = r#"a "raw" string"#;
        let byte = b'x';
        let n = 1_000u64 + 0xff;
        println!("{} {}", raw, n);
        Self { x, name }
    }
}

fn main() {
    let mut map: HashMap<String, Vec<u8>> = HashMap::new();
    map.insert("k".to_string(), vec![1, 2, 3]);
    match map.get("k") {
        Some(v) if !v.is_empty() => {}
        _ => unreachable!(),
    }
}
