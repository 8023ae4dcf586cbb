// The numcodecs.js codec: its configuration, and zarrita reading the stores
// that the Python package wrote (make_stores.py) from the file system.
import assert from "node:assert/strict";
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import FileSystemStore from "@zarrita/storage/fs";
import * as zarr from "zarrita";

import { decode, encode } from "../index.js";
import { register, Zolva } from "../numcodecs.js";
import { randomBytes } from "./reference.js";
import { makeStores, storesSkip } from "./support.js";

describe("the numcodecs.js codec", () => {
  it("reads the Python codec's configurations, with or without their id", () => {
    for (const [config, written] of [
      [{ id: "zolva", format: 1 }, { id: "zolva", format: 1 }],
      [{ format: 1 }, { id: "zolva", format: 1 }],
      [{}, { id: "zolva", format: 1 }],
      [undefined, { id: "zolva", format: 1 }],
      [{ id: "zolva", format: 2, elementsize: 4 }, { id: "zolva", format: 2, elementsize: 4 }],
      [{ format: 2, elementsize: 1 }, { id: "zolva", format: 1 }],
    ]) {
      const codec = Zolva.fromConfig(config);
      assert.equal(codec.kind, "bytes_to_bytes");
      assert.deepEqual(codec.toJSON(), written);
    }
    assert.equal(Zolva.codecId, "zolva");
  });

  it("refuses a format it does not read, and settings it does not know", () => {
    for (const format of [0, 3, "1", null])
      assert.throws(() => Zolva.fromConfig({ id: "zolva", format }), {
        name: "RangeError",
        message: `zolva codec format ${JSON.stringify(format)}: this zolva reads formats 1, 2 only; a newer zolva reads newer data`,
      });
    for (const elementsize of [0, 1.5, "2", null])
      assert.throws(() => Zolva.fromConfig({ format: 2, elementsize }), { name: "RangeError", message: /elementsize/ });
    assert.throws(() => Zolva.fromConfig({ format: 1, elementsize: 2 }), {
      name: "RangeError",
      message: "zolva codec format 1 has no elementsize; format 2 has",
    });
    assert.throws(() => Zolva.fromConfig({ format: 2, elementsize: 2, level: 3 }), {
      name: "TypeError",
      message: "zolva codec: unknown settings level",
    });
    assert.throws(() => Zolva.fromConfig({ id: "zstd" }), { name: "TypeError" });
    assert.throws(() => Zolva.fromConfig("zolva"), { name: "TypeError" });
  });

  it("codes items of several bytes by their byte planes, then the bytes after the last item", () => {
    // Byte planes written out: items of 3 bytes, two bytes after the last.
    const chunk = randomBytes(3 * 1000 + 2, 4);
    const split = new Uint8Array(chunk.length);
    for (let i = 0; i < 1000; i++) for (let j = 0; j < 3; j++) split[j * 1000 + i] = chunk[3 * i + j];
    split.set(chunk.subarray(3000), 3000);
    const codec = new Zolva({ format: 2, elementsize: 3 });
    const coded = codec.encode(chunk);
    assert.deepEqual(coded, encode(split));
    assert.deepEqual(codec.decode(coded), chunk);
    const out = new Uint8Array(chunk.length);
    assert.equal(codec.decode(coded, out), out);
    assert.deepEqual(out, chunk);
    assert.deepEqual(decode(coded), split);
    // Shorter than one item: the bytes as they are.
    assert.deepEqual(new Zolva({ format: 2, elementsize: 8 }).encode(chunk.subarray(0, 5)), encode(chunk.subarray(0, 5)));
    assert.throws(() => codec.decode(coded, new Uint8Array(3)), { name: "RangeError" });
  });

  it("codes a chunk as one stream from 0, into out", () => {
    const codec = new Zolva();
    const chunk = randomBytes(5000, 8);
    const coded = codec.encode(chunk);
    assert.deepEqual(coded, encode(chunk));
    const out = new Uint8Array(5000);
    assert.equal(codec.decode(coded, out), out);
    assert.deepEqual(out, chunk);
  });

  it("registers in a registry as numcodecs.zolva", async () => {
    const registry = new Map();
    assert.equal(register(registry), registry);
    assert.equal(await registry.get("numcodecs.zolva")(), Zolva);
    assert.throws(() => register({}), { name: "TypeError" });
  });
});

describe("zarrita reading the Python package's stores from the file system", { skip: storesSkip() }, () => {
  let dir;
  before(async () => {
    dir = await makeStores();
    register(zarr.registry);
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  const open = (name) => zarr.open.v2(zarr.root(new FileSystemStore(dir)).resolve(`${name}.zarr`), { kind: "array" });
  const written = (name, Type) => {
    const b = readFileSync(join(dir, `${name}.bin`));
    return new Type(b.buffer.slice(b.byteOffset, b.byteOffset + b.length));
  };

  it("reads Shuffle + zolva + Zstd on uint16 exactly, whole and a region", async () => {
    const arr = await open("u2");
    assert.deepEqual(arr.shape, [300, 1000]);
    const whole = await zarr.get(arr);
    const want = written("u2", Uint16Array);
    assert.ok(whole.data instanceof Uint16Array);
    assert.deepEqual(whole.data, want);
    const region = await zarr.get(arr, [zarr.slice(100, 290), zarr.slice(370, 999)]);
    assert.deepEqual(region.shape, [190, 629]);
    for (let i = 0; i < 190; i++)
      for (const j of [0, 13, 628])
        assert.equal(region.data[i * 629 + j], want[(100 + i) * 1000 + 370 + j], `row ${i}, column ${j}`);
  });

  it("reads zolva's own byte planes (format 2) + Zstd on uint16 exactly", async () => {
    const whole = await zarr.get(await open("u2p"));
    assert.deepEqual(whole.data, written("u2", Uint16Array));
  });

  it("reads zolva alone on uint8 exactly", async () => {
    const whole = await zarr.get(await open("u1"));
    assert.deepEqual(whole.shape, [200, 300]);
    assert.deepEqual(whole.data, written("u1", Uint8Array));
  });

  it("cannot open the store without the registration", async () => {
    zarr.registry.delete("numcodecs.zolva");
    try {
      await assert.rejects(zarr.get(await open("u1")), /numcodecs\.zolva/);
    } finally {
      register(zarr.registry);
    }
  });
});
