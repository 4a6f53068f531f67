// Runs the recorder page in Debian's chromium against the page test server:
// the server serves the compiled-in page with its real security policy and
// answers the page's commands through the real application, whose engine talks
// to a fake REAPER. The page's command bridge is the shell's own script
// (web/page-bridge.js), put in by an init script over a stand-in for WebKit's
// message handler, so the page itself is left untouched.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';
import { chromium } from 'playwright-core';

const serverProgram = process.env.VELTAR_PAGE_TEST_SERVER;
const bridgeSource = await readFile(new URL('../../../web/page-bridge.js', import.meta.url), 'utf8');
export const artifactsFolder = process.env.VELTAR_PAGE_ARTIFACTS || path.resolve('page-tests');

// Flags that keep the browser off every network but loopback.
const browserArguments = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export const viewport = { width: 440, height: 760 };

// The longest a test waits for anything before it fails: only ever reached by
// a test that fails, so it is generous to a slow, busy machine.
export const settleMs = 60000;

// The status of a live Recorder-script, as the fake REAPER starts with it.
export const idleStatus = {
  audio_fault: false,
  client: '',
  last_error: '',
  project_available: true,
  reaper_closing: false,
  seq: 0,
  state: 'idle',
  version: '0.1.0',
};

export async function launchBrowser() {
  // Playwright gives every launch a fresh, temporary user-data folder.
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: browserArguments });
}

// Starts one page test server (a fresh recorder with its own data folder).
//   ackTimeoutMs: the engine's wait for an acknowledgement (15 s unless set)
//   willingLauncher: "start_reaper" meets a launcher that opens REAPER
//   titlePortTaken: another program holds the title port
//   usb: the USB part runs against a fake console with a stick
//   bandNetwork: the recorder on the band network's PC, talking to the peers
//     there (tests/hosts/run_on_band_network.sh); dataFolder: its data
//     folder, which a restart finds again
export async function startServer({
  ackTimeoutMs,
  willingLauncher = false,
  titlePortTaken = false,
  usb = false,
  bandNetwork = false,
  dataFolder,
} = {}) {
  assert.ok(serverProgram, 'VELTAR_PAGE_TEST_SERVER names the page test server');
  const args = [];
  if (bandNetwork) args.push('--band-network');
  if (dataFolder !== undefined) args.push('--data', dataFolder);
  if (ackTimeoutMs !== undefined) args.push('--ack-timeout-ms', String(ackTimeoutMs));
  if (willingLauncher) args.push('--willing-launcher');
  if (titlePortTaken) args.push('--title-port-taken');
  if (usb) args.push('--usb');
  const child = spawn(serverProgram, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const port = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      const match = /^listening on (\d+)$/.exec(line);
      if (match) resolve(Number(match[1]));
      else reject(new Error(`page test server said: ${line}`));
    });
    exited.then(({ code, signal }) => reject(new Error(`page test server ended (${code ?? signal})`)));
  });
  const base = `http://127.0.0.1:${port}`;

  const send = async (method, route, body) => {
    const response = await fetch(base + route, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!['/__test/invoke', '/__test/peek'].includes(route)) assert.ok(response.ok, `${method} ${route}: ${JSON.stringify(answer)}`);
    return answer;
  };

  return {
    url: `${base}/index.html`,
    origin: base,
    // One command as the page's bridge sends it: {ok, value} or {ok: false, error}.
    invoke: (command, args) => send('POST', '/__test/invoke', { command, args }),
    // What the page sent, in order: [{at_ms, command, args}].
    commands: () => send('GET', '/__test/commands'),
    apiPaths: async () =>
      (await send('GET', '/__test/commands')).filter((c) => c.command === 'api').map((c) => c.args.path),
    // The bodies the page sent to one path of the application, in order.
    bodiesSent: async (apiPath) =>
      (await send('GET', '/__test/commands')).filter((c) => c.args.path === apiPath).map((c) => c.args.body),
    // The song-list app announces a song; resolves once the recorder answered it.
    announce: (title, event) => send('POST', '/__test/title', { title, event }),
    // The state view as the application answers it now.
    state: async () => {
      const answer = await send('POST', '/__test/peek', { command: 'api', args: { path: 'state', body: {} } });
      assert.ok(answer.ok, JSON.stringify(answer));
      return answer.value;
    },
    reaper: {
      status: () => send('GET', '/__test/reaper/status'),
      setStatus: (status) => send('POST', '/__test/reaper/status', { status }),
      setFields: (fields) => send('POST', '/__test/reaper/fields', { fields }),
      freeze: (frozen) => send('POST', '/__test/reaper/frozen', { frozen }),
      acknowledge: (delayMs, lastError = '') =>
        send('POST', '/__test/reaper/ack', { delay_ms: delayMs, last_error: lastError }),
      listening: (listening) => send('POST', '/__test/reaper/listening', { listening }),
      commands: () => send('GET', '/__test/reaper/commands'),
    },
    // The fake console behind the USB part (servers started with usb).
    mixer: {
      // The entries the stick's browser lists in a folder ("" is the top).
      setFolder: (folder, entries) => send('POST', '/__test/mixer/folder', { folder, entries }),
      setInt: (address, value) => send('POST', '/__test/mixer/value', { address, int: value }),
      // The OSC addresses the console received, in order.
      received: () => send('GET', '/__test/mixer/received'),
      forget: () => send('DELETE', '/__test/mixer/received'),
    },
    // The stand-in song-list app on the companion link, for the support panel.
    songList: {
      // What it answers to a pending poll; undefined: it refuses, as when it is closed.
      pending: (answer) => send('POST', '/__test/songlist/pending', answer === undefined ? {} : { answer }),
      answering: (ok) => send('POST', '/__test/songlist/answering', { ok }),
      // What it received, in order.
      received: () => send('GET', '/__test/songlist/received'),
    },
    // The fake download site behind the update commands, and the file manager.
    updates: {
      // What the site answers for a path ("/downloads/…").
      answer: (path, body, status = 200) => send('POST', '/__test/updates/answer', { path, body, status }),
      // The request line of each request the site had, in order.
      requests: () => send('GET', '/__test/updates/requests'),
      // The folders the file manager was asked to open.
      opened: () => send('GET', '/__test/updates/opened'),
    },
    // Ends the server at once, as a crash or a kill would.
    async kill() {
      child.kill('SIGKILL');
      await exited;
    },
    // Ends the server the way the program ends; it must end cleanly (the
    // sanitizer build fails here on a leak or a fault).
    async stop() {
      child.stdin.end();
      const { code, signal } = await exited;
      assert.equal(signal, null, 'page test server ended by a signal');
      assert.equal(code, 0, 'page test server exit code');
    },
  };
}

// Runs use(server) against a fresh page test server, which stops however use ends.
export async function withServer(options, use) {
  const server = await startServer(options);
  try {
    return await use(server);
  } finally {
    await server.stop();
  }
}

// Holds answers of chosen commands back until the test releases them, so a
// test can keep an action running or make a poll's answer arrive late.
class Bridge {
  constructor(server) {
    this.server = server;
    this.holds = [];
    this.refusals = [];
    this.rewrite = null;
  }

  // The next call for which match(command, args) holds is sent, but the page
  // gets error as its answer, as from a part that this build cannot fail.
  refuse(match, error) {
    this.refusals.push({ match, error });
  }

  // Changes every successful answer before the page sees it, for page parts
  // whose source is not part of this build (rewrite(value, command, args)).
  rewriteAnswers(rewrite) {
    this.rewrite = rewrite;
  }

  // The next call for which match(command, args) holds is sent at once, but
  // its answer reaches the page only after release().
  hold(match) {
    const hold = { match };
    hold.gate = new Promise((resolve) => {
      hold.release = resolve;
    });
    hold.answered = new Promise((resolve) => {
      hold.onAnswer = resolve;
    });
    this.holds.push(hold);
    return { answered: hold.answered, release: () => hold.release() };
  }

  async invoke(command, args) {
    const index = this.holds.findIndex((hold) => hold.match(command, args));
    const hold = index < 0 ? null : this.holds.splice(index, 1)[0];
    const refused = this.refusals.findIndex((refusal) => refusal.match(command, args));
    const refusal = refused < 0 ? null : this.refusals.splice(refused, 1)[0];
    let answer = await this.server.invoke(command, args);
    if (this.rewrite && answer.ok) answer = { ok: true, value: this.rewrite(answer.value, command, args) };
    if (refusal) answer = { ok: false, error: refusal.error };
    if (hold) {
      hold.onAnswer(answer);
      await hold.gate;
    }
    return answer;
  }
}

const isApi = (path) => (command, args) => command === 'api' && args && args.path === path;

// Stands in for WebKit's message handler, which the shell's bridge posts the
// request's text to and which answers with the answer's JSON text; the page's
// own bridge (web/page-bridge.js) then runs on top of it as in the program.
// It also keeps, inside the page, every call the page made and which of them
// the page has not yet taken the answer of. An answer counts as taken once the
// task that brought it has ended: the page's whole reaction to it (drawing,
// and any call it makes in turn) runs within that task.
function installMessageHandler() {
  const calls = [];
  const open = new Set();
  const waiters = [];
  const wake = () => {
    for (const waiter of waiters.slice()) {
      if (!waiter.done()) continue;
      waiters.splice(waiters.indexOf(waiter), 1);
      waiter.resolve();
    }
  };
  // A message on a channel is a task of its own, and the page's clock, when a
  // test installs one, leaves channels alone.
  const channel = new MessageChannel();
  const afterTask = [];
  channel.port1.onmessage = () => afterTask.shift()();
  const later = (work) => {
    afterTask.push(work);
    channel.port2.postMessage(null);
  };
  const veltar = {
    postMessage: (text) => {
      const { command, args } = JSON.parse(text);
      const id = calls.length;
      calls.push({ command, args });
      open.add(id);
      const answer = window.__veltarTestInvoke(command, args).then((value) => JSON.stringify(value));
      const taken = () =>
        later(() => {
          open.delete(id);
          wake();
        });
      answer.then(taken, taken);
      return answer;
    },
  };
  window.webkit = { messageHandlers: { veltar } };
  window.__veltarTestCalls = {
    count: () => calls.length,
    list: (since) => calls.slice(since),
    open: () => [...open].map((id) => calls[id]),
    // Resolves once the page has taken the answer of every call numbered from
    // `since` up to (not including) `upTo`; without upTo, of the calls it
    // makes meanwhile as well.
    taken: (since, upTo) =>
      new Promise((resolve) => {
        const end = upTo === undefined ? Infinity : upTo;
        waiters.push({ done: () => [...open].every((id) => id < since || id >= end), resolve });
        wake();
      }),
  };
}

// How many calls the page has made so far: a mark for settled and callsSince.
export const callCount = (page) => page.evaluate(() => window.__veltarTestCalls.count());

// The calls the page made from the mark on, in order: [{command, args}]. A
// press that makes a call makes it at once, so right after a click this tells
// whether the press sent anything.
export const callsSince = (page, mark = 0) => page.evaluate((since) => window.__veltarTestCalls.list(since), mark);

// The paths of the application calls among them.
export const apiPathsSince = async (page, mark = 0) =>
  (await callsSince(page, mark)).filter((call) => call.command === 'api').map((call) => call.args.path);

// Fails with `what` if the page has not come to rest in time.
async function takenWithin(page, waiting, what) {
  let timer;
  const late = new Promise((_resolve, reject) => {
    timer = setTimeout(async () => {
      const open = await page.evaluate(() => window.__veltarTestCalls.open()).catch(() => '?');
      reject(new Error(`${what}: answers still open after ${settleMs} ms: ${JSON.stringify(open)}`));
    }, settleMs);
  });
  try {
    await Promise.race([waiting, late]);
  } finally {
    clearTimeout(timer);
  }
}

// Waits until the page has taken the answer of every call from the mark on,
// and of every call that it makes meanwhile. For a page whose clock the test
// holds (with a running clock the polls never end); a call the bridge holds
// keeps it waiting until released.
export function settled(page, { since = 0, what = 'the page at rest' } = {}) {
  return takenWithin(page, page.evaluate((from) => window.__veltarTestCalls.taken(from), since), what);
}

// Waits until the page has taken the answer of every call it has made so far,
// for a page whose clock runs.
export function answersIn(page, what = 'the answers in') {
  return takenWithin(
    page,
    page.evaluate(() => window.__veltarTestCalls.taken(0, window.__veltarTestCalls.count())),
    what,
  );
}

// Waits, with the page's clock running, until the page has polled the state
// `count` more times and taken those answers.
export async function pollsTaken(page, count) {
  const mark = await callCount(page);
  await eventually(
    async () => (await apiPathsSince(page, mark)).filter((path) => path === 'state').length,
    (polled) => polled >= count,
    { what: `${count} polls` },
  );
  await answersIn(page, `${count} polls answered`);
}

// Pauses the page's running clock a moment after `from`. Under load the clock
// can pass any fixed moment before the call arrives, so a moment already past
// is tried again further ahead.
export async function pauseSoon(page, { from = 0, ahead = 10 } = {}) {
  for (; ; ahead *= 4) {
    try {
      await page.clock.pauseAt(from + ahead);
      return;
    } catch (error) {
      if (!String(error).includes('to the past') || ahead > 60000) throw error;
    }
  }
}

// Opens the page in a fresh context. With pausedClock the page's timers stand
// still until the test moves them (page.clock), so no poll runs unasked. With
// runningClock they run in real time, and the test can still jump ahead.
export async function openPage(browser, server, { pausedClock = false, runningClock = false } = {}) {
  const context = await browser.newContext({ viewport, serviceWorkers: 'block' });
  const bridge = new Bridge(server);
  await context.exposeBinding('__veltarTestInvoke', (_source, command, args) => bridge.invoke(command, args));
  await context.addInitScript(installMessageHandler);
  await context.addInitScript(bridgeSource);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()} (${message.location().url})`);
  });
  if (pausedClock || runningClock) await page.clock.install({ time: 0 });
  if (pausedClock) await pauseSoon(page, { ahead: 1000 });
  await page.goto(server.url);
  return { page, context, bridge, problems, isApi };
}

// Tries probe() until check accepts what it gives, with step() between two
// tries; fails with the last value seen.
async function retry(probe, check, step, { timeoutMs = settleMs, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let seen;
  for (;;) {
    seen = await probe();
    if (check(seen)) return seen;
    if (Date.now() > deadline) assert.fail(`${what}: still ${JSON.stringify(seen)} after ${timeoutMs} ms`);
    await step();
  }
}

// Waits in real time until probe() gives a value that check accepts.
export function eventually(probe, check, options = {}) {
  return retry(probe, check, () => sleep(40), options);
}

export const textOf = (page, selector) => page.locator(selector).textContent();

export async function waitForText(page, selector, expected, options = {}) {
  return eventually(
    () => textOf(page, selector),
    (text) => text === expected,
    { what: `${selector} should read ${JSON.stringify(expected)}`, ...options },
  );
}

// With a paused clock: moves the page's clock by ms and waits until the page
// has taken the answers of what it sent meanwhile (its polls among them).
export async function runClock(page, ms) {
  const mark = await callCount(page);
  await page.clock.runFor(ms);
  await settled(page, { since: mark, what: `the page after ${ms} ms of its clock` });
}

// The same with one jump of the clock, in which each due timer fires once.
export async function jumpClock(page, ms) {
  const mark = await callCount(page);
  await page.clock.fastForward(ms);
  await settled(page, { since: mark, what: `the page after a jump of ${ms} ms` });
}

// With a paused clock: lets the page poll (300 ms at a time, each answer
// taken) until check accepts what probe gives.
export function pollUntil(page, probe, check, options = {}) {
  return retry(probe, check, () => runClock(page, 300), options);
}

export function artifactPath(name) {
  mkdirSync(artifactsFolder, { recursive: true });
  return path.join(artifactsFolder, name);
}

// The icon that the browser asks for by itself; the page has none.
const askedByTheBrowser = ['/favicon.ico'];

// Errors of the page, less the browser's own failed asks for the icon.
export function pageProblems(session) {
  return session.problems.filter(
    (problem) => !askedByTheBrowser.some((asset) => problem.startsWith('console: Failed to load resource') && problem.includes(`${asset})`)),
  );
}
