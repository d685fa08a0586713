// The MCP server over Streamable HTTP, driven by the MCP TypeScript SDK's
// own HTTP client the way a host on another machine drives it: the
// handshake, the tools, the service's test window observed, clicked and
// typed into, a stale reference, a screenshot; two sessions side by side,
// and a call the client gives up. Runs on the headless desktop
// (scripts/desktop-session).

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const mcpBinary = process.env.VELMO_MCP_BINARY || path.resolve(here, '../../../build/bin/velmo-computer-use-mcp');
const serviceBinary = process.env.VELMO_SERVICE_BINARY || path.resolve(here, '../../../build/bin/velmo-computer-use-service');

const newestVersion = '2025-11-25';
const harnessTitle = 'Velmo Computer Use Harness';
const pressButtonLabel = 'Press harness button';
const textInputLabel = 'Harness Text Input';
const screenSize = { width: 1280, height: 800 };
const patience = { timeout: 180_000 };

const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

async function waitFor(what, probe, { seconds = 30, details = () => '' } = {}) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`${what} did not happen within ${seconds} s${details() ? `\n${details()}` : ''}`);
    await sleep(50);
  }
}

function collect(stream) {
  const log = { text: '' };
  stream?.setEncoding('utf8');
  stream?.on('data', (chunk) => (log.text += chunk));
  return log;
}

const environment = (extra = {}) => ({ ...process.env, OMP_THREAD_LIMIT: '1', ...extra });

// One framed request to the service's socket.
function serviceRequest(socketPath, kind, payload = {}) {
  return new Promise((resolve, reject) => {
    const connection = net.connect(socketPath);
    let received = Buffer.alloc(0);
    connection.on('connect', () => {
      const body = Buffer.from(JSON.stringify({ schemaVersion: 1, kind, requestId: `http-test-${kind}`, payload }));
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

// The service with its test window, and the MCP server over HTTP in front
// of it, with a token of the test's own.
async function startDesktop(scope) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'velmo-mcp-http-'));
  scope.after(() => fs.rmSync(directory, { recursive: true, force: true }));
  const socketPath = path.join(directory, 'service.sock');
  const service = spawn(serviceBinary, [], { env: environment({ VELMO_COMPUTER_USE_SOCK: socketPath }), stdio: ['ignore', 'pipe', 'pipe'] });
  const serviceLog = collect(service.stderr);
  collect(service.stdout);
  const serviceExited = new Promise((resolve) => service.once('exit', resolve));
  scope.after(async () => {
    service.kill('SIGTERM');
    await serviceExited;
  });
  await waitFor('the service listening', () => serviceRequest(socketPath, 'diagnostics.ping').then((reply) => reply.ok, () => false), {
    details: () => serviceLog.text,
  });
  const opened = await serviceRequest(socketPath, 'open_gui_harness');
  assert.equal(opened.ok, true, JSON.stringify(opened));

  const token = 'http-test-token-' + Math.random().toString(36).slice(2);
  const tokenFile = path.join(directory, 'token');
  fs.writeFileSync(tokenFile, `${token}\n`, { mode: 0o600 });
  const server = spawn(mcpBinary, ['--http', '127.0.0.1:0', '--token-file', tokenFile], {
    env: environment({ VELMO_COMPUTER_USE_SOCK: socketPath }),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const log = collect(server.stderr);
  const exited = new Promise((resolve) => server.once('exit', (code, signal) => resolve({ code, signal })));
  scope.after(async () => {
    server.kill('SIGTERM');
    await exited;
  });
  const url = await waitFor('the listening line', () => log.text.match(/^listening on (http:\/\/127\.0\.0\.1:\d+\/mcp)$/m)?.[1], {
    details: () => log.text,
  });
  return { url, token, servicePid: service.pid, log, server, exited };
}

async function connect(scope, desktop) {
  const transport = new StreamableHTTPClientTransport(new URL(desktop.url), {
    requestInit: { headers: { Authorization: `Bearer ${desktop.token}` } },
  });
  const client = new Client({ name: 'velmo-http-tests', version: '1.0.0' });
  await client.connect(transport);
  scope.after(() => client.close());
  const call = (name, args = {}, options = {}) => client.callTool({ name, arguments: args }, undefined, options);
  return { client, transport, call };
}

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

function buttonCount(observation) {
  const label = [...walk(observation.structuredContent.elements)].map((element) => element.label).find((text) => text?.startsWith('button count '));
  assert.ok(label, observation.content[0].text);
  return Number(label.slice('button count '.length));
}

const centreOf = (frame) => ({ x: frame.x + frame.width / 2, y: frame.y + frame.height / 2 });

function suiteScope() {
  const steps = [];
  after(async () => {
    while (steps.length) await steps.pop()();
  });
  return { after: (step) => steps.push(step) };
}

describe('an agent host over Streamable HTTP', patience, () => {
  const scope = suiteScope();
  let desktop;
  let agent;

  async function observeHarness(session = agent) {
    const result = await session.call('observe', { pid: desktop.servicePid, windowTitle: harnessTitle, includeText: true });
    assert.equal(result.isError, false, JSON.stringify(result));
    return result;
  }

  before(async () => {
    desktop = await startDesktop(scope);
    agent = await connect(scope, desktop);
    let last;
    await waitFor(
      'the test window on the accessibility bus',
      async () => {
        last = await agent.call('observe', { pid: desktop.servicePid, windowTitle: harnessTitle, includeText: true });
        return !last.isError;
      },
      { details: () => JSON.stringify(last) },
    );
  });

  test('agrees the newest revision in a session of its own, and lists the fifteen tools', async () => {
    assert.match(agent.transport.sessionId, /^[0-9a-f]{32}$/);
    assert.equal(agent.transport.protocolVersion, newestVersion);
    assert.equal(agent.client.getServerVersion().name, 'velmo-computer-use');
    assert.deepEqual(await agent.client.ping(), {});
    const { tools } = await agent.client.listTools();
    assert.equal(tools.length, 15);
    const clipboard = tools.find((tool) => tool.name === 'set_clipboard');
    assert.equal(clipboard.inputSchema.properties.text.maxLength, 65536);
  });

  test('observes the test window, clicks its button and types into its field', async () => {
    const initial = await observeHarness();
    const count = buttonCount(initial);
    const pressed = await agent.call('click', { ref: elementLabelled(initial, pressButtonLabel).ref, foreground: true });
    assert.equal(pressed.isError, false, JSON.stringify(pressed));
    assert.equal(buttonCount(await observeHarness()), count + 1);

    const field = elementLabelled(await observeHarness(), textInputLabel);
    assert.equal((await agent.call('set_value', { ref: field.ref, value: 'over http' })).isError, false);
    const clicked = await agent.call('click_at', { ...centreOf(field.frame), pid: desktop.servicePid });
    assert.equal(clicked.isError, false, JSON.stringify(clicked));
    await waitFor('the field focused', async () => elementLabelled(await observeHarness(), textInputLabel).focused);
    const typed = await agent.call('type_text', { text: ' and typed', pid: desktop.servicePid });
    assert.equal(typed.isError, false, JSON.stringify(typed));
    assert.match(elementLabelled(await observeHarness(), textInputLabel).valueSummary, / and typed/);
  });

  test('refuses a stale reference as a tool error', async () => {
    const old = await observeHarness();
    const countLabel = elementLabelled(old, `button count ${buttonCount(old)}`);
    assert.equal((await agent.call('click', { ref: elementLabelled(old, pressButtonLabel).ref, foreground: true })).isError, false);
    const stale = await agent.call('click', { ref: countLabel.ref });
    assert.equal(stale.isError, true, JSON.stringify(stale));
    assert.equal(stale.structuredContent.code, 'stale_element');
  });

  test('answers a screenshot as a PNG of the screen', async () => {
    const result = await agent.call('screenshot', { scale: 0.5 });
    assert.equal(result.isError, false);
    assert.equal(result.content[0].type, 'image');
    assert.equal(Buffer.from(result.content[0].data, 'base64').subarray(1, 4).toString('latin1'), 'PNG');
    assert.deepEqual(result.structuredContent.screenArea, { x: 0, y: 0, ...screenSize });
  });

  test("keeps each session's references its own", async (t) => {
    const other = await connect(t, desktop);
    assert.notEqual(other.transport.sessionId, agent.transport.sessionId);
    const button = elementLabelled(await observeHarness(), pressButtonLabel);
    const unknown = await other.call('click', { ref: button.ref, foreground: true });
    assert.equal(unknown.structuredContent?.code, 'unknown_reference', JSON.stringify(unknown));
  });

  test("runs another session's observation while a session drags", async (t) => {
    const other = await connect(t, desktop);
    const frame = (await observeHarness()).structuredContent.window.frame;
    // A drag inside the window's empty bottom edge, two seconds long.
    const y = frame.y + frame.height - 6;
    let dragEnded = false;
    const drag = agent
      .call('drag', { fromX: frame.x + 20, fromY: y, toX: frame.x + 120, toY: y, durationMs: 2000 })
      .finally(() => (dragEnded = true));
    await sleep(300);
    await observeHarness(other);
    assert.equal(dragEnded, false, 'the observation waited for the drag');
    const dragged = await drag;
    assert.equal(dragged.isError, false, JSON.stringify(dragged));
  });

  test('gives up a call the client cancels, and the session is free at once', async () => {
    const frame = (await observeHarness()).structuredContent.window.frame;
    const y = frame.y + frame.height - 6;
    const abort = new AbortController();
    const dragStarted = Date.now();
    const cancelled = agent.call('drag', { fromX: frame.x + 20, fromY: y, toX: frame.x + 120, toY: y, durationMs: 1200 }, { signal: abort.signal });
    await sleep(300);
    abort.abort('the test gives up');
    await assert.rejects(cancelled);
    // The session answers its next call before the drag's 1.2 seconds are
    // over, while the service still finishes the drag.
    const listed = await agent.call('list_apps');
    assert.equal(listed.isError, false, JSON.stringify(listed));
    assert.ok(Date.now() < dragStarted + 1200, 'the next call waited for the cancelled drag');
  });

  test('ends the session on the client’s DELETE', async (t) => {
    const other = await connect(t, desktop);
    const id = other.transport.sessionId;
    await other.transport.terminateSession();
    const response = await fetch(desktop.url, {
      method: 'POST',
      headers: { Authorization: `Bearer ${desktop.token}`, 'Content-Type': 'application/json', 'Mcp-Session-Id': id, Accept: 'application/json, text/event-stream' },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list' }),
    });
    assert.equal(response.status, 404);
  });
});
