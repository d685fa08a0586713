// The MCP server binary driven over stdio the way MCP hosts drive it: through
// the MCP TypeScript SDK's client, and through raw lines where the SDK would
// refuse to send what a careless client might. Runs on the headless desktop
// (scripts/desktop-session); the service's own test window is the application
// acted on.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const mcpBinary = process.env.VELMO_MCP_BINARY || path.resolve(here, '../../../build/bin/velmo-computer-use-mcp');
const serviceBinary = process.env.VELMO_SERVICE_BINARY || path.resolve(here, '../../../build/bin/velmo-computer-use-service');

const newestVersion = '2025-11-25';
const harnessTitle = 'Velmo Computer Use Harness';
const pressButtonLabel = 'Press harness button';
const textInputLabel = 'Harness Text Input';
const foregroundMessage = 'This control requires explicit foreground input. No app was activated or global event sent.';
const screenSize = { width: 1280, height: 800 };
// Guards against hangs only; nothing here measures speed.
const patience = { timeout: 180_000 };

// --- small helpers -----------------------------------------------------------

const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// Polls until probe gives something truthy; a deadline only so that a broken
// server fails the test instead of hanging it.
async function waitFor(what, probe, { seconds = 30, details = () => '' } = {}) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`${what} did not happen within ${seconds} s${details() ? `\n${details()}` : ''}`);
    await sleep(50);
  }
}

// What a test or a suite started is ended by its scope: a test's context, or
// suiteScope() for what a suite's before hook starts (an after() registered
// inside a before hook would run as soon as that hook ends).
function suiteScope() {
  const steps = [];
  after(async () => {
    while (steps.length) await steps.pop()();
  });
  return { after: (step) => steps.push(step) };
}

function scratchDirectory(scope) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'velmo-mcp-sdk-'));
  scope.after(() => fs.rmSync(directory, { recursive: true, force: true }));
  return directory;
}

// The OpenMP runtime behind text recognition spins a thread per core unless
// told otherwise, which starves everything else on a small machine.
function environment(extra = {}) {
  const env = { ...process.env, OMP_THREAD_LIMIT: '1', ...extra };
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete env[name];
  return env;
}

// A socket nobody listens at: for tests that must never reach a service, and
// so that the server does not start one of its own.
function deadSocketEnvironment(directory) {
  return environment({ VELMO_COMPUTER_USE_SOCK: path.join(directory, 'nobody.sock') });
}

// Keeps a child's standard error, so that a failure can show it and a full
// pipe never blocks the child.
function collect(stream) {
  const log = { text: '' };
  stream?.setEncoding('utf8');
  stream?.on('data', (chunk) => (log.text += chunk));
  return log;
}

// --- the service over its socket ---------------------------------------------

// One framed request (4-byte big-endian length, then JSON) per connection.
function serviceRequest(socketPath, kind, payload = {}) {
  return new Promise((resolve, reject) => {
    const connection = net.connect(socketPath);
    let received = Buffer.alloc(0);
    connection.on('connect', () => {
      const body = Buffer.from(JSON.stringify({ schemaVersion: 1, kind, requestId: `sdk-test-${kind}`, payload }));
      const header = Buffer.alloc(4);
      header.writeUInt32BE(body.length);
      connection.write(Buffer.concat([header, body]));
    });
    connection.on('data', (chunk) => {
      received = Buffer.concat([received, chunk]);
      if (received.length < 4 || received.length < 4 + received.readUInt32BE(0)) return;
      connection.end();
      resolve(JSON.parse(received.subarray(4, 4 + received.readUInt32BE(0)).toString('utf8')));
    });
    connection.on('error', reject);
  });
}

// A service of the test's own, as a host application would run it beside
// the MCP server; stopped after the enclosing suite.
async function startService(scope, directory) {
  const socketPath = path.join(directory, 'service.sock');
  const child = spawn(serviceBinary, [], { env: environment({ VELMO_COMPUTER_USE_SOCK: socketPath }), stdio: ['ignore', 'pipe', 'pipe'] });
  const log = collect(child.stderr);
  collect(child.stdout);
  const exited = new Promise((resolve) => child.once('exit', resolve));
  scope.after(async () => {
    child.kill('SIGTERM');
    await exited;
  });
  await waitFor('the service listening', () => serviceRequest(socketPath, 'diagnostics.ping').then((reply) => reply.ok, () => false), {
    details: () => log.text,
  });
  return { pid: child.pid, socketPath, log };
}

// --- the MCP server through the SDK --------------------------------------------

// The client tells HTTP transports the negotiated revision; stdio has no use
// for it, so this one only remembers it for the tests to read.
class RecordingStdioTransport extends StdioClientTransport {
  setProtocolVersion(version) {
    this.protocolVersion = version;
  }
}

async function connectSdk(scope, { env, args = [] }) {
  const transport = new RecordingStdioTransport({ command: mcpBinary, args, env, stderr: 'pipe' });
  const log = collect(transport.stderr);
  const client = new Client({ name: 'velmo-sdk-tests', version: '1.0.0' });
  await client.connect(transport);
  scope.after(() => client.close());
  const call = (name, args = {}) => client.callTool({ name, arguments: args });
  return { client, transport, call, log };
}

// --- the MCP server over raw lines ----------------------------------------------

class RawServer {
  constructor(scope, { env, args = [] }) {
    this.process = spawn(mcpBinary, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.log = collect(this.process.stderr);
    this.lines = [];
    this.waiting = [];
    this.nextId = 100;
    this.exited = new Promise((resolve) => this.process.once('exit', (code, signal) => resolve({ code, signal })));
    readline.createInterface({ input: this.process.stdout }).on('line', (line) => {
      const waiter = this.waiting.shift();
      if (waiter) waiter(line);
      else this.lines.push(line);
    });
    scope.after(() => {
      if (this.process.exitCode === null && this.process.signalCode === null) this.process.kill('SIGKILL');
    });
  }

  get pid() {
    return this.process.pid;
  }

  send(line) {
    this.process.stdin.write(`${line}\n`);
  }

  // The next line of standard output, which must be one JSON-RPC message.
  async nextMessage() {
    let line = this.lines.shift();
    if (line === undefined) {
      let timer;
      line = await Promise.race([
        new Promise((resolve) => this.waiting.push(resolve)),
        new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`no answer from the server\n${this.log.text}`)), 60_000))),
      ]).finally(() => clearTimeout(timer));
    }
    const message = JSON.parse(line);
    assert.equal(message.jsonrpc, '2.0', line);
    return message;
  }

  async request(method, params) {
    const id = this.nextId++;
    this.send(JSON.stringify({ jsonrpc: '2.0', id, method, params }));
    const reply = await this.nextMessage();
    assert.equal(reply.id, id);
    return reply;
  }

  initialize(protocolVersion = newestVersion) {
    return this.request('initialize', { protocolVersion, capabilities: {}, clientInfo: { name: 'raw-lines', version: '1' } });
  }

  closeInput() {
    this.process.stdin.end();
  }
}

// --- processes ---------------------------------------------------------------

function processStat(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The command name may hold spaces and parentheses; the fields after it may not.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { state: fields[0], parent: Number(fields[1]) };
  } catch {
    return null;
  }
}

function childrenOf(pid) {
  return fs
    .readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .map(Number)
    .filter((candidate) => {
      const stat = processStat(candidate);
      return stat && stat.parent === pid && stat.state !== 'Z';
    });
}

// Ended: gone, or dead and waiting for its parent to collect it.
function hasEnded(pid) {
  const stat = processStat(pid);
  return !stat || stat.state === 'Z';
}

// --- PNG -----------------------------------------------------------------------

// Width and height from the header, after checking that the image data
// inflates to exactly the rows that header promises.
function pngSize(base64) {
  const png = Buffer.from(base64, 'base64');
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  assert.equal(png.toString('latin1', 12, 16), 'IHDR');
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const bitDepth = png[24];
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[png[25]];
  assert.ok(bitDepth === 8 && channels, `unexpected PNG pixel format: depth ${bitDepth}, colour type ${png[25]}`);
  const data = [];
  for (let offset = 8; offset < png.length; ) {
    const length = png.readUInt32BE(offset);
    const type = png.toString('latin1', offset + 4, offset + 8);
    if (type === 'IDAT') data.push(png.subarray(offset + 8, offset + 8 + length));
    offset += 12 + length;
  }
  assert.equal(zlib.inflateSync(Buffer.concat(data)).length, height * (1 + width * channels), 'inflated image data');
  return { width, height };
}

// --- observations --------------------------------------------------------------

function* walk(elements) {
  for (const element of elements ?? []) {
    yield element;
    yield* walk(element.children);
  }
}

function elementLabelled(observation, label) {
  const element = [...walk(observation.structuredContent.elements)].find((candidate) => candidate.label === label);
  assert.ok(element, `no element labelled ${JSON.stringify(label)} in\n${observation.content[0].text}`);
  return element;
}

function outlineLineOf(observation, ref) {
  return observation.content[0].text.split('\n').find((line) => line.trimStart().startsWith(`${ref} `));
}

const centreOf = (frame) => ({ x: frame.x + frame.width / 2, y: frame.y + frame.height / 2 });
const contains = (frame, point) =>
  point.x >= frame.x && point.x <= frame.x + frame.width && point.y >= frame.y && point.y <= frame.y + frame.height;

function buttonCount(observation) {
  const label = [...walk(observation.structuredContent.elements)].map((element) => element.label).find((text) => text?.startsWith('button count '));
  assert.ok(label, observation.content[0].text);
  return Number(label.slice('button count '.length));
}

function assertToolError(result, code, message) {
  assert.equal(result.isError, true, JSON.stringify(result));
  assert.equal(result.structuredContent?.code, code, JSON.stringify(result));
  assert.match(result.content[0].text, new RegExp(`^${code}: `));
  if (message) assert.equal(result.structuredContent.message, message);
}

// =============================================================================

describe('the handshake', patience, () => {
  test('the SDK client connects and the newest revision is agreed', async (t) => {
    const { client, transport } = await connectSdk(t, { env: deadSocketEnvironment(scratchDirectory(t)) });
    assert.equal(transport.protocolVersion, newestVersion);
    assert.equal(client.getServerVersion().name, 'velmo-computer-use');
    assert.ok(client.getServerCapabilities().tools);
    assert.deepEqual(await client.ping(), {});
  });

  test("the client's revision is answered when known, else the newest", async (t) => {
    const directory = scratchDirectory(t);
    for (const [requested, agreed] of [
      ['2025-03-26', '2025-03-26'],
      ['2025-06-18', '2025-06-18'],
      ['1999-01-01', newestVersion],
    ]) {
      const server = new RawServer(t, { env: deadSocketEnvironment(directory) });
      const reply = await server.initialize(requested);
      assert.equal(reply.result.protocolVersion, agreed, requested);
      server.closeInput();
      assert.deepEqual(await server.exited, { code: 0, signal: null });
    }
  });
});

describe('the tool catalog', patience, () => {
  test('lists the fifteen tools with closed input schemas and hints', async (t) => {
    const { client } = await connectSdk(t, { env: deadSocketEnvironment(scratchDirectory(t)) });
    // The SDK checks every listing against its own schema on the way in.
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name).sort(), [
      'click', 'click_at', 'desktop_context', 'drag', 'list_apps', 'observe', 'open_app', 'press_keys',
      'read_text', 'screenshot', 'scroll', 'select', 'set_clipboard', 'set_value', 'type_text',
    ]);
    for (const tool of tools) {
      assert.equal(tool.inputSchema.type, 'object', tool.name);
      assert.equal(tool.inputSchema.additionalProperties, false, tool.name);
      assert.equal(typeof tool.annotations?.readOnlyHint, 'boolean', tool.name);
      assert.equal(typeof tool.annotations?.destructiveHint, 'boolean', tool.name);
    }
    const hints = Object.fromEntries(
      tools.map((tool) => [tool.name, [tool.annotations.readOnlyHint, tool.annotations.destructiveHint, tool.annotations.openWorldHint]]),
    );
    for (const [name, readOnly, destructive, openWorld] of [
      ['observe', true, false, false],
      ['screenshot', true, false, false],
      ['click', false, true, false],
      ['type_text', false, true, false],
      // It starts programs, any a path names.
      ['open_app', false, true, true],
    ]) {
      assert.deepEqual(hints[name], [readOnly, destructive, openWorld], name);
    }
  });
});

describe('malformed input', patience, () => {
  test('gets the JSON-RPC error codes and the server keeps answering', async (t) => {
    const server = new RawServer(t, { env: deadSocketEnvironment(scratchDirectory(t)) });
    await server.initialize();
    for (const [line, code, id] of [
      ['not json', -32700, null],
      ['[1,2]', -32600, null],
      ['{"jsonrpc":"2.0"}', -32600, null],
      ['{"jsonrpc":"1.0","id":3,"method":"ping"}', -32600, 3],
      ['{"jsonrpc":"2.0","id":4,"method":7}', -32600, 4],
      ['{"jsonrpc":"2.0","id":5,"method":"nope"}', -32601, 5],
      ['{"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"no_such_tool","arguments":{}}}', -32602, 6],
      ['{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"arguments":{}}}', -32602, 7],
      ['{"jsonrpc":"2.0","id":"eight","method":"tools/call","params":{"name":"screenshot","arguments":"x"}}', -32602, 'eight'],
    ]) {
      server.send(line);
      const reply = await server.nextMessage();
      assert.equal(reply.error?.code, code, `${line} -> ${JSON.stringify(reply)}`);
      assert.equal(reply.id, id, line);
      assert.equal(reply.result, undefined, line);
    }
    // A notification and a blank line are answered by nothing, so the next
    // line out is the ping's; a CRLF ending is a line ending like any other.
    server.send('{"jsonrpc":"2.0","method":"notifications/initialized"}');
    server.send('');
    server.process.stdin.write('{"jsonrpc":"2.0","id":9,"method":"ping"}\r\n');
    assert.deepEqual(await server.nextMessage(), { jsonrpc: '2.0', id: 9, result: {} });
    assert.equal(server.process.exitCode, null);
  });

  test('before initialize only ping is served, and initialize is answered once', async (t) => {
    const server = new RawServer(t, { env: deadSocketEnvironment(scratchDirectory(t)) });
    for (const method of ['tools/list', 'tools/call']) {
      const early = await server.request(method, { name: 'screenshot', arguments: {} });
      assert.equal(early.error?.code, -32600, JSON.stringify(early));
      assert.equal(early.error.message, 'Server not initialized: send initialize first');
    }
    assert.deepEqual((await server.request('ping')).result, {});
    assert.equal((await server.initialize('2025-06-18')).result.protocolVersion, '2025-06-18');
    const again = await server.initialize(newestVersion);
    assert.equal(again.error?.code, -32600, JSON.stringify(again));
    assert.equal((await server.request('tools/list')).result.tools.length, 15);
  });

  test('a line longer than the limit is refused without ending the server', async (t) => {
    const server = new RawServer(t, { env: deadSocketEnvironment(scratchDirectory(t)) });
    await server.initialize();
    // Past the service's 4 MiB frame and the server's margin above it.
    const text = 'x'.repeat(6 * 1024 * 1024);
    server.send(JSON.stringify({ jsonrpc: '2.0', id: 'long', method: 'tools/call', params: { name: 'set_clipboard', arguments: { text } } }));
    const refused = await server.nextMessage();
    assert.equal(refused.error?.code, -32600, JSON.stringify(refused).slice(0, 200));
    assert.equal(refused.id, null);
    assert.deepEqual((await server.request('ping')).result, {});
  });

  test('arguments outside a tool schema give an error result, not a protocol error', async (t) => {
    // Nothing listens at the socket: an answer other than invalid_arguments
    // would show that the arguments went on to the service.
    const { call } = await connectSdk(t, { env: deadSocketEnvironment(scratchDirectory(t)) });
    for (const [name, args, message] of [
      ['click_at', { x: 'a', y: 1 }, 'The arguments.x must be of type number.'],
      ['observe', { pid: 1, extra: true }, 'The arguments has the unknown property "extra".'],
      ['click', {}, 'The arguments lacks the required property "ref".'],
      ['press_keys', { keys: '' }, 'The arguments.keys is shorter than 1 characters.'],
      ['observe', { pid: 0 }, 'The arguments.pid is below 1.'],
    ]) {
      assertToolError(await call(name, args), 'invalid_arguments', message);
    }
  });
});

describe('a call that waits on the service', patience, () => {
  // A service of the test's own that answers only when told to: until then
  // a call waits on it the way it waits on a hung service.
  function silentService(scope, socketPath) {
    const service = { connections: [], answer: null };
    const server = net.createServer((connection) => {
      const entry = { connection, closed: false, received: Buffer.alloc(0) };
      service.connections.push(entry);
      connection.on('close', () => (entry.closed = true));
      connection.on('error', () => {});
      connection.on('data', (chunk) => {
        entry.received = Buffer.concat([entry.received, chunk]);
        if (!service.answer || entry.received.length < 4 || entry.received.length < 4 + entry.received.readUInt32BE(0)) return;
        const request = JSON.parse(entry.received.subarray(4).toString('utf8'));
        const body = Buffer.from(JSON.stringify({ schemaVersion: 1, kind: request.kind, requestId: request.requestId, ...service.answer }));
        const header = Buffer.alloc(4);
        header.writeUInt32BE(body.length);
        connection.end(Buffer.concat([header, body]));
      });
    });
    server.listen(socketPath);
    scope.after(() => new Promise((resolve) => server.close(resolve)));
    scope.after(() => service.connections.forEach(({ connection }) => connection.destroy()));
    return service;
  }

  test('does not keep ping waiting, and is given up when the client cancels it', async (t) => {
    const directory = scratchDirectory(t);
    const socketPath = path.join(directory, 'silent.sock');
    const service = silentService(t, socketPath);
    const server = new RawServer(t, { env: environment({ VELMO_COMPUTER_USE_SOCK: socketPath }) });
    await server.initialize();

    server.send(JSON.stringify({ jsonrpc: '2.0', id: 'waits', method: 'tools/call', params: { name: 'list_apps', arguments: {} } }));
    await waitFor('the call to reach the service', () => service.connections[0]?.received.length > 4);
    assert.deepEqual((await server.request('ping')).result, {});

    server.send(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 'waits', reason: 'test' } }));
    await waitFor('the cancelled call to let go of its connection', () => service.connections[0].closed);

    // The next call has a connection of its own and gets its own answer;
    // the cancelled one gets none at all.
    service.answer = { ok: false, error: { code: 'permission_denied', message: 'Not now.', recoverable: false } };
    const next = await server.request('tools/call', { name: 'list_apps', arguments: {} });
    assertToolError(next.result, 'permission_denied', 'Not now.');
    assert.equal(service.connections.length, 2);
    assert.deepEqual(server.lines, []);
  });
});

describe('screenshots', patience, () => {
  const scope = suiteScope();
  let call;
  before(async () => {
    // Pictures come from the screen alone: no service is reachable here.
    ({ call } = await connectSdk(scope, { env: deadSocketEnvironment(scratchDirectory(scope)) }));
  });

  test('of the whole screen are PNGs of its size', async () => {
    const result = await call('screenshot');
    assert.equal(result.isError, false, JSON.stringify(result));
    const [image, caption] = result.content;
    assert.equal(image.type, 'image');
    assert.equal(image.mimeType, 'image/png');
    assert.deepEqual(pngSize(image.data), screenSize);
    assert.equal(caption.text, `PNG ${screenSize.width}x${screenSize.height}`);
    assert.deepEqual(result.structuredContent, { ...screenSize, screenArea: { x: 0, y: 0, ...screenSize } });
  });

  test('of a region are downscaled by the scale', async () => {
    const region = { x: 100, y: 60, width: 400, height: 300 };
    const result = await call('screenshot', { ...region, scale: 0.5 });
    assert.equal(result.isError, false, JSON.stringify(result));
    assert.deepEqual(pngSize(result.content[0].data), { width: 200, height: 150 });
    assert.deepEqual(result.structuredContent, { width: 200, height: 150, screenArea: region });
  });
});

describe("the service's test window", patience, () => {
  const scope = suiteScope();
  let service;
  let call;

  async function observeHarness() {
    const result = await call('observe', { pid: service.pid, windowTitle: harnessTitle, includeText: true });
    assert.equal(result.isError, false, JSON.stringify(result));
    return result;
  }

  before(async () => {
    service = await startService(scope, scratchDirectory(scope));
    const opened = await serviceRequest(service.socketPath, 'open_gui_harness');
    assert.equal(opened.ok, true, JSON.stringify(opened));
    ({ call } = await connectSdk(scope, { env: environment({ VELMO_COMPUTER_USE_SOCK: service.socketPath }) }));
    // The window reaches the accessibility bus a little after it is shown.
    let last;
    await waitFor(
      'the test window on the accessibility bus',
      async () => {
        last = await call('observe', { pid: service.pid, windowTitle: harnessTitle, includeText: true });
        return !last.isError;
      },
      { details: () => JSON.stringify(last) },
    );
  });

  test('is observed as an outline whose references match the record', async () => {
    const first = await observeHarness();
    const record = first.structuredContent;
    const lines = first.content[0].text.split('\n').filter(Boolean);
    const { x, y, width, height } = record.window.frame;
    // The service's own window has no desktop entry, so no bundle id either.
    assert.equal(lines[0], `${record.app.appName} (pid ${service.pid}) window "${harnessTitle}" @${x},${y} ${width}x${height}`);
    assert.equal(record.window.title, harnessTitle);
    assert.ok(record.stateId && record.windowSignature, JSON.stringify(record));

    // One line per element, in the record's order, indented by depth.
    const elements = [];
    const visit = (children, depth) => {
      for (const element of children ?? []) {
        elements.push({ element, depth });
        visit(element.children, depth + 1);
      }
    };
    visit(record.elements, 0);
    assert.equal(lines.length - 1, elements.length);
    elements.forEach(({ element, depth }, index) => {
      assert.match(element.ref, /^e[1-9][0-9]*$/);
      assert.ok(lines[index + 1].startsWith(`${'  '.repeat(depth)}${element.ref} ${element.role.replace(/^AX/, '')}`), lines[index + 1]);
    });

    const button = elementLabelled(first, pressButtonLabel);
    const { x: bx, y: by, width: bw, height: bh } = button.frame;
    // A button's press is what the role means: the tool's description says
    // so, the line does not, the record keeps it.
    assert.match(outlineLineOf(first, button.ref), new RegExp(`^ *${button.ref} Button "${pressButtonLabel}" @${bx},${by} ${bw}x${bh}\\b`));
    assert.doesNotMatch(outlineLineOf(first, button.ref), /\(press/);
    assert.ok(button.actions.includes('press'), JSON.stringify(button));

    // References keep counting: none of a new observation names an older element.
    const numbers = (observation) => [...walk(observation.structuredContent.elements)].map((element) => Number(element.ref.slice(1)));
    const second = await observeHarness();
    assert.equal(Math.min(...numbers(second)), Math.max(...numbers(first)) + 1);
  });

  test('refuses a background click on its foreground-only button, and a foreground click presses it', async () => {
    const initial = await observeHarness();
    const count = buttonCount(initial);
    const button = elementLabelled(initial, pressButtonLabel);

    assertToolError(await call('click', { ref: button.ref }), 'foreground_required', foregroundMessage);
    assert.equal(buttonCount(await observeHarness()), count, 'the refused click pressed nothing');

    const pressed = await call('click', { ref: button.ref, foreground: true });
    assert.equal(pressed.isError, false, JSON.stringify(pressed));
    assert.match((await observeHarness()).content[0].text, new RegExp(`\\n *e\\d+ StaticText "button count ${count + 1}"`));
  });

  test('takes a value set on its field, and text typed into it', async () => {
    const field = elementLabelled(await observeHarness(), textInputLabel);
    const set = await call('set_value', { ref: field.ref, value: 'set by reference' });
    assert.equal(set.isError, false, JSON.stringify(set));
    let observation = await observeHarness();
    let line = outlineLineOf(observation, elementLabelled(observation, textInputLabel).ref);
    assert.match(line, /TextField "Harness Text Input" = "set by reference" @/);
    assert.equal(elementLabelled(observation, textInputLabel).valueSummary, 'set by reference');

    // Typing goes to the focused element of the active window: click into the
    // field first, and type only once it has the focus.
    const clicked = await call('click_at', { ...centreOf(field.frame), pid: service.pid });
    assert.equal(clicked.isError, false, JSON.stringify(clicked));
    await waitFor('the field focused', async () => elementLabelled(await observeHarness(), textInputLabel).focused);
    const typed = await call('type_text', { text: ' and typed', pid: service.pid });
    assert.equal(typed.isError, false, JSON.stringify(typed));
    observation = await observeHarness();
    line = outlineLineOf(observation, elementLabelled(observation, textInputLabel).ref);
    // Where the click put the caret decides where the typed words land.
    assert.match(elementLabelled(observation, textInputLabel).valueSummary, / and typed/);
    assert.match(line, / and typed/);
  });

  test('empties its field with ctrl+a and backspace, and refuses alt+tab', async () => {
    const field = elementLabelled(await observeHarness(), textInputLabel);
    assert.equal((await call('set_value', { ref: field.ref, value: 'to be cleared' })).isError, false);
    const clicked = await call('click_at', { ...centreOf(field.frame), pid: service.pid });
    assert.equal(clicked.isError, false, JSON.stringify(clicked));
    await waitFor('the field focused', async () => elementLabelled(await observeHarness(), textInputLabel).focused);
    const selected = await call('press_keys', { keys: 'ctrl+a', pid: service.pid });
    assert.equal(selected.isError, false, JSON.stringify(selected));
    assert.equal(selected.structuredContent.strategy, 'cg_pid_key_press');
    assert.equal((await call('press_keys', { keys: 'backspace', pid: service.pid })).isError, false);
    await waitFor('the field emptied', async () => !elementLabelled(await observeHarness(), textInputLabel).valueSummary);
    const refused = await call('press_keys', { keys: 'alt+tab', pid: service.pid });
    assert.equal(refused.isError, true);
    assert.equal(refused.structuredContent.code, 'invalid_argument');
    assert.match(refused.content[0].text, /reach the desktop rather than the application/);
  });

  test('clicks at a point inside a zone that starts away from the corner, and refuses one outside it', async (t) => {
    const observation = await observeHarness();
    const { x, y, width, height } = observation.structuredContent.window.frame;
    assert.ok(x > 0 && y > 0, 'the window does not start at the screen corner');
    const zoned = await connectSdk(t, { env: environment({ VELMO_COMPUTER_USE_SOCK: service.socketPath }), args: ['--zone', `${x},${y},${width},${height}`] });
    const field = elementLabelled(observation, textInputLabel);
    const inside = await zoned.call('click_at', { ...centreOf(field.frame), pid: service.pid });
    assert.equal(inside.isError, false, JSON.stringify(inside));
    // Left of the window's corner: inside the screen, outside the zone.
    const outside = await zoned.call('click_at', { x: x - 1, y: y + 10 });
    assertToolError(outside, 'invalid_argument', 'Click coordinate must stay inside the confirmed hot zone boundary.');
  });

  test('has its labels read back from the screen where the observation put them', async () => {
    const observation = await observeHarness();
    const region = observation.structuredContent.window.frame;
    const result = await call('read_text', { ...region, languages: ['en-US'] });
    assert.equal(result.isError, false, JSON.stringify(result));
    const recognised = result.structuredContent.regions.find((candidate) => candidate.text === pressButtonLabel);
    assert.ok(recognised, result.content[0].text);
    const { x, y, width, height } = recognised.screenFrame;
    assert.ok(result.content[0].text.split('\n').includes(`"${pressButtonLabel}" @${x},${y} ${width}x${height}`), result.content[0].text);
    // Screen coordinates, not the picture's: the words sit on the button.
    assert.ok(contains(elementLabelled(observation, pressButtonLabel).frame, centreOf(recognised.screenFrame)), JSON.stringify(recognised));
  });

  test('refuses an element changed since its observation but acts on an unchanged one of it', async () => {
    const old = await observeHarness();
    const countBefore = buttonCount(old);
    const countLabel = elementLabelled(old, `button count ${countBefore}`);
    const button = elementLabelled(old, pressButtonLabel);
    assert.equal((await call('click', { ref: button.ref, foreground: true })).isError, false);

    // The label now reads one more, so the element observed is not there any longer.
    assertToolError(await call('click', { ref: countLabel.ref }), 'stale_element');
    assertToolError(await call('set_value', { ref: countLabel.ref, value: 'x' }), 'stale_element');

    const again = await call('click', { ref: button.ref, foreground: true });
    assert.equal(again.isError, false, JSON.stringify(again));
    assert.equal(buttonCount(await observeHarness()), countBefore + 2);
  });

  test('refuses references never handed out and those of observations long gone', async () => {
    const old = await observeHarness();
    const button = elementLabelled(old, pressButtonLabel);
    for (let index = 0; index < 8; ++index) await observeHarness();
    for (const ref of ['e999999', button.ref]) {
      assertToolError(await call('click', { ref, foreground: true }), 'unknown_reference');
    }
  });
});

describe('the service as the server’s own child', patience, () => {
  // No socket in the environment: the server runs the service itself.
  const ownChildEnvironment = () => environment({ VELMO_COMPUTER_USE_SOCK: undefined });

  test('is stopped with its private directory when standard input closes', async (t) => {
    const server = new RawServer(t, { env: ownChildEnvironment(), args: ['--service', serviceBinary] });
    await server.initialize();
    const listed = await server.request('tools/call', { name: 'list_apps', arguments: {} });
    assert.equal(listed.result?.isError, false, JSON.stringify(listed));

    const socketPath = server.log.text.match(/service listening at (\S+)/)?.[1];
    assert.ok(socketPath, server.log.text);
    const directory = path.dirname(socketPath);
    assert.equal(fs.statSync(directory).mode & 0o777, 0o700);
    const [child, ...others] = childrenOf(server.pid);
    assert.ok(child && others.length === 0, `children: ${childrenOf(server.pid)}`);

    server.closeInput();
    assert.deepEqual(await server.exited, { code: 0, signal: null });
    await waitFor(`the end of the service (pid ${child})`, () => hasEnded(child));
    assert.equal(fs.existsSync(directory), false, `${directory} left behind`);
    assert.deepEqual(server.lines, [], 'nothing but answers on standard output');
  });

  test('is started again each time it dies', async (t) => {
    const { call, client, transport, log } = await connectSdk(t, { env: ownChildEnvironment(), args: ['--service', serviceBinary] });
    // A call may meet a killed service before the server has collected it;
    // that call is refused rather than sent again, and the next finds out.
    const listAfterDeath = async () => {
      const first = await call('list_apps');
      if (!first.isError) return first;
      assertToolError(first, 'service_unavailable');
      return call('list_apps');
    };
    assert.equal((await call('list_apps')).isError, false);
    let [current] = childrenOf(transport.pid);
    assert.ok(current, log.text);

    // One that answered before it died is started again at once, every time.
    for (let death = 1; death <= 3; ++death) {
      process.kill(current, 'SIGKILL');
      await waitFor(`the killed service to end (death ${death})`, () => hasEnded(current));
      const afterDeath = await listAfterDeath();
      assert.equal(afterDeath.isError, false, `death ${death}: ${JSON.stringify(afterDeath)}\n${log.text}`);
      const [next] = childrenOf(transport.pid);
      assert.ok(next && next !== current, `children: ${childrenOf(transport.pid)}`);
      current = next;
    }
    assert.deepEqual(await client.ping(), {});
  });

  test('leaves its private directory behind when killed, and the next server removes it', async (t) => {
    const runtime = scratchDirectory(t);
    const env = environment({ VELMO_COMPUTER_USE_SOCK: undefined, XDG_RUNTIME_DIR: runtime });
    const ownDirectories = (pid) => fs.readdirSync(runtime).filter((name) => name.startsWith(`velmo-mcp-${pid}-`));

    const killed = new RawServer(t, { env, args: ['--service', serviceBinary] });
    await killed.initialize();
    const [left] = ownDirectories(killed.pid);
    assert.ok(left, fs.readdirSync(runtime).join(' '));
    const services = childrenOf(killed.pid);
    killed.process.kill('SIGKILL');
    await killed.exited;
    // Its service follows it: a live one would still mark the directory as in use.
    for (const service of services) await waitFor(`the end of the service (pid ${service})`, () => hasEnded(service));
    assert.ok(fs.existsSync(path.join(runtime, left)));

    const next = new RawServer(t, { env, args: ['--service', serviceBinary] });
    await next.initialize();
    assert.equal(fs.existsSync(path.join(runtime, left)), false, `${left} left behind`);
    assert.equal(ownDirectories(next.pid).length, 1);
    next.closeInput();
    assert.deepEqual(await next.exited, { code: 0, signal: null });
  });
});
