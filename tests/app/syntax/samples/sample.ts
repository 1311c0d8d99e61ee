import { readFile } from "node:fs/promises";

export interface Options<T = string> {
  name: T;
  readonly count?: number;
}

/** Docs */
export async function load(path: string, opts: Options): Promise<string[]> {
  const text = await readFile(path, "utf8");
  const re = /^(\w+)\s*=\s*(.*)$/gm;
  const tpl = `name ${opts.name} and ${opts.count ?? 0}`;
  return text.split("\n").filter((l) => re.test(l)).map((l) => l.trim() + tpl);
}

class Store<K extends string> extends Map<K, number> {
  #secret = 42;
  get size2(): number { return this.size * 2; }
}
