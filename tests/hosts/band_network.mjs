// The band network as a test on its PC sees it (tests/hosts/run_on_band_network.sh):
// the peers' logs, the network's control, and the mixing app on the PC.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { createSocket } from 'node:dgram';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';

import { settleMs } from '../web/support/page_harness.mjs';

const work = process.env.VELTAR_BAND_WORK;
export const onBandNetwork = Boolean(work);

export const macAddress = '10.77.2.11';
export const consoleAddress = '10.77.2.21';
export const fohAddress = '10.77.2.22';

export const readLog = (name) => readFileSync(path.join(work, name), 'utf8');

export function control(...args) {
  return execFileSync(process.env.VELTAR_BAND_CONTROL, args, { encoding: 'utf8' });
}

// The commands the fake REAPER received, as their JSON, in order.
export function reaperCommands() {
  return readLog('studio-mac.reaper')
    .split('\n')
    .map((line) => /^\s*[\d.]+ command\s+GET (.*)$/.exec(line))
    .filter(Boolean)
    .map((match) => JSON.parse(match[1]));
}

// The starts the fake launcher answered.
export const launcherStarts = () =>
  readLog('studio-mac.launcher')
    .split('\n')
    .filter((line) => line.startsWith('POST /v1/reaper/start '));

// The messages a console received: {sender, address, args (the rest of the line)}.
export function consoleMessages(host) {
  return readLog(`${host}.console`)
    .split('\n')
    .map((line) => /^[\d.]+ (\S+) (\S+)(?: (.*))?$/.exec(line.replace(/ \(broadcast\)$/, '')))
    .filter(Boolean)
    .map(([, sender, address, args]) => ({ sender, address, args: args ?? '' }));
}

// What a console was told to change: every message with arguments, less the
// reads that carry their path as one ("/node") and the subscription renewals.
export const consoleWrites = (host) =>
  consoleMessages(host).filter((m) => m.args !== '' && m.address !== '/node' && !m.address.startsWith('('));

// The console's values as they are now, less its running status and its stick browser.
export function consoleSettings(host) {
  const settings = new Map();
  for (const line of control('console-settings', host).split('\n')) {
    if (line === '') continue;
    const space = line.indexOf(' ');
    const address = line.slice(0, space);
    if (/^\/-(stat|usb|action)\//.test(address)) continue;
    settings.set(address, line.slice(space + 1));
  }
  return settings;
}

export function readJson(file) {
  assert.ok(existsSync(file), `${file} exists`);
  return JSON.parse(readFileSync(file, 'utf8'));
}

// The mixing app on the PC, on the recorder's sample link (127.0.0.1:17776).
export class MixingApp {
  constructor(port = 17776) {
    this.port = port;
    this.socket = createSocket('udp4');
    this.replies = new Map();
    this.waiting = new Map();
    this.socket.on('message', (bytes) => {
      const reply = JSON.parse(bytes.toString('utf8'));
      this.replies.set(reply.id, reply);
      this.waiting.get(reply.id)?.(reply);
    });
  }

  // Sends one request and waits for its reply; a lost reply is asked again
  // with the same id, which the link answers alike without acting twice.
  async ask(fields, { timeoutMs = settleMs } = {}) {
    const request = { protocol: 'veltar-usb-sample-1', id: randomUUID(), ...fields };
    const bytes = Buffer.from(JSON.stringify(request));
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const answered = new Promise((resolve) => {
        this.waiting.set(request.id, resolve);
        setTimeout(() => resolve(undefined), 500);
      });
      this.socket.send(bytes, this.port, '127.0.0.1');
      const reply = await answered;
      if (reply) return reply;
      if (Date.now() > deadline) assert.fail(`no reply to ${JSON.stringify(fields)}`);
    }
  }

  close() {
    this.socket.close();
  }
}
