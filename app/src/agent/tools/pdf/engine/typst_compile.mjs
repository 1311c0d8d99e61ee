// Compiles <folder>/main.typ to <folder>/out.pdf with the Typst WebAssembly
// compiler, using only the font files given and the img* files of <folder>
// (served at "/<name>"). Nothing else is readable and no package is fetched.
// A failure is written to <folder>/error.txt and the exit code is 1.
// Usage: node typst_compile.mjs <folder> <font file>...
import { readFileSync, writeFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const pkg = join(here, "node_modules/@myriaddreamin/typst-ts-web-compiler/pkg");
const [folder, ...fonts] = process.argv.slice(2);

function fail(text) {
  writeFileSync(join(folder, "error.txt"), text);
  process.exit(1);
}

// The compiler logs file misses on the console; the error file says it all.
console.error = () => {};
console.warn = () => {};
console.log = () => {};

const wasm = await import(join(pkg, "typst_ts_web_compiler.mjs"));
await wasm.default({ module_or_path: readFileSync(join(pkg, "typst_ts_web_compiler_bg.wasm")) });

const builder = new wasm.TypstCompilerBuilder();
builder.set_dummy_access_model();
for (const font of fonts) await builder.add_raw_font(new Uint8Array(readFileSync(font)));
const compiler = await builder.build();
compiler.add_source("/main.typ", readFileSync(join(folder, "main.typ"), "utf8"));
for (const name of readdirSync(folder)) {
  if (name.startsWith("img")) compiler.map_shadow("/" + name, new Uint8Array(readFileSync(join(folder, name))));
}

const NO_DIAGNOSTIC_FORMAT = 1;
const PAGED = 0;
const PDF = 1;
let world;
try {
  world = compiler.snapshot(null, "/main.typ", null);
  const compiled = world.compile(PAGED, NO_DIAGNOSTIC_FORMAT);
  if (compiled?.diagnostics?.length) fail("typst compile: " + JSON.stringify(compiled.diagnostics));
} catch (error) {
  fail("typst compile: " + String(error));
}
try {
  const exported = world.get_artifact(PDF, NO_DIAGNOSTIC_FORMAT);
  if (exported?.diagnostics?.length || !exported?.result) fail("typst pdf export: " + JSON.stringify(exported?.diagnostics ?? []));
  writeFileSync(join(folder, "out.pdf"), exported.result);
} catch (error) {
  fail("typst pdf export: " + String(error));
}
