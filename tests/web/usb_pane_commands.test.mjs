// The USB pane's commands against the real recorder: its USB worker talks to
// the fake console with a stick. Each press must send its body exactly once,
// and the worker must carry it out, as the recorder's state and the console
// show afterwards.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { answersIn, eventually, pollsTaken, waitForText } from './support/page_harness.mjs';
import { usePage } from './support/page_suite.mjs';

const settled = (state) => state.usb && state.usb.connected === true && state.usb.busy === false;
const waitForWorker = (server, test, what) =>
  eventually(() => server.state(), (state) => settled(state) && test(state.usb), { what });

const prepareServer = (server) => waitForWorker(server, () => true, 'the USB worker connected to the fake console');

const openSettings = async (page) => {
  if (!(await page.locator('#usbConfig').evaluate((node) => node.open))) await page.click('#usbConfig summary');
};

// Presses, then checks that the page sent the body once more and that the
// worker did what the command asks. The count is read once the page has the
// answers of all it sent, so a second send would be in it.
async function sendsOnce(page, server, path, body, press, done, what) {
  const before = (await server.bodiesSent(path)).length;
  await press();
  await answersIn(page, `${path} answered`);
  const bodies = await server.bodiesSent(path);
  assert.equal(bodies.length, before + 1, `${path} sent once`);
  assert.deepEqual(bodies.at(-1), body);
  await waitForWorker(server, done, what);
}

describe('each USB command reaching the worker', () => {
  let layer = null;
  const fixture = usePage({
    serverFor: 'suite',
    serverOptions: { usb: true },
    prepareServer,
    ready: async (session) => {
      session.bridge.rewriteAnswers((value, command) =>
        layer === null || command !== 'api' || !value || !value.usb ? value : { ...value, usb: { ...value.usb, ...layer } },
      );
    },
  });

  const rows = [
    {
      name: 'the record target changed',
      path: 'usb_mode',
      body: { mode: 'usb' },
      press: (page) => page.selectOption('#recordMode', 'usb'),
      done: (usb) => usb.mode === 'usb',
    },
    {
      name: 'a take recorded without a song title',
      path: 'usb_record',
      body: { title: 'USB-opname' },
      press: (page) => page.click('#usbRecord'),
      done: (usb) => usb.owned === true && usb.state === 4,
    },
    {
      name: 'the take stopped',
      path: 'usb_stop',
      body: {},
      press: (page) => page.click('#usbStop'),
      done: (usb) => usb.owned === false && usb.last !== null,
    },
    {
      name: 'the last take played back',
      path: 'usb_last',
      body: {},
      press: (page) => page.click('#usbLast'),
      done: (usb) => usb.owned === true && usb.listening === true,
    },
    {
      name: 'the last take stopped',
      path: 'usb_stop',
      body: {},
      press: (page) => page.click('#usbStop'),
      done: (usb) => usb.owned === false,
    },
    {
      name: 'the folder listed',
      path: 'usb_files',
      body: {},
      press: (page) => page.click('#usbFiles'),
      done: (usb) => usb.files.length === 2,
    },
    {
      name: 'a recording chosen and played',
      path: 'usb_play',
      body: { index: 3, name: 'R_1.wav' },
      press: async (page) => {
        await page.selectOption('#usbFile', '3');
        await page.click('#usbPlay');
      },
      done: (usb) => usb.owned === true && usb.listening === true,
    },
    {
      name: 'the playback stopped',
      path: 'usb_stop',
      body: {},
      press: (page) => page.click('#usbStop'),
      done: (usb) => usb.owned === false,
    },
    {
      name: 'searching finds the console and connects',
      path: 'usb_find',
      body: {},
      press: async (page) => {
        await openSettings(page);
        await page.click('#usbFind');
      },
      done: (usb) => usb.devices.includes('127.0.0.1'),
    },
    {
      name: 'connecting with an address and a role typed in',
      path: 'usb_connect',
      body: { host: '127.0.0.1', mixer_role: 'Rack van de band' },
      press: async (page) => {
        await openSettings(page);
        await page.fill('#usbHost', '10.9.9.9');
        await page.fill('#usbRole', 'Rack van de band');
        // polls do not overwrite what is being typed
        await pollsTaken(page, 3);
        assert.equal(await page.inputValue('#usbHost'), '10.9.9.9');
        await page.fill('#usbHost', ' 127.0.0.1 ');
        await page.click('#usbConnect');
      },
      done: (usb) => usb.mixer_role === 'Rack van de band',
    },
    {
      // The page shows a restore as needed; the worker finds the tape running.
      name: 'a restore asked while the tape runs',
      layer: { recovery: true, state: 0 },
      before: (server) => server.mixer.setInt('/-stat/tape/state', 2),
      path: 'usb_recover',
      body: {},
      press: (page) => page.click('#usbRecover'),
      done: (usb) => usb.error !== '',
      shows: 'USB is al bezig. Stop eerst op de mixer of in de app die deze opname/weergave heeft gestart',
    },
    {
      name: 'a test mixer confirmed for a context the worker no longer has',
      layer: { producer_confirmation_required: true, producer_context: 'elders' },
      before: (server) => server.mixer.setInt('/-stat/tape/state', 0),
      path: 'usb_confirm_producer',
      body: { confirm: true, context: 'elders' },
      press: async (page) => {
        await openSettings(page);
        await page.click('#usbConfirmProducer');
      },
      done: (usb) => usb.error === 'Mixerbevestiging vervallen; lees de actuele USB-status',
      shows: 'Mixerbevestiging vervallen; lees de actuele USB-status',
    },
  ];

  for (const row of rows) {
    it(row.name, async () => {
      const { page } = fixture.session;
      layer = row.layer ?? null;
      if (row.before) await row.before(fixture.server);
      await page.locator(`#${row.path === 'usb_mode' ? 'recordMode' : 'usbPane'}`).waitFor();
      await sendsOnce(page, fixture.server, row.path, row.body, () => row.press(page), row.done, row.name);
      if (row.shows) await waitForText(page, '#usbError', row.shows);
    });
  }
});

describe('the USB pane after a command of its own', () => {
  let frozen = null;
  const fixture = usePage({
    serverFor: 'suite',
    serverOptions: { usb: true },
    pageOptions: { pausedClock: true },
    prepareServer,
    ready: async (session) => {
      // Every poll brings the very same state; a command's own answer carries a line of its own.
      session.bridge.rewriteAnswers((value, command, args) => {
        if (command !== 'api' || !value || !value.usb) return value;
        if (args.path === 'state') {
          frozen ??= value;
          return frozen;
        }
        return { ...value, usb: { ...value.usb, error: 'Alleen in het antwoord van de opdracht' } };
      });
    },
  });

  it('follows the next poll again, also when that poll brings the state drawn before the command', async () => {
    const { page } = fixture.session;
    await page.clock.runFor(300);
    await waitForText(page, '#usbError', '');
    await page.click('#usbFiles');
    await waitForText(page, '#usbError', 'Alleen in het antwoord van de opdracht');
    await page.clock.runFor(300);
    await waitForText(page, '#usbError', '');
  });
});
