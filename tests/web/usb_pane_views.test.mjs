// What the USB pane shows for each USB view. The recorder runs with its USB
// worker connected to the fake console; each case lays its fields over the
// worker's real view on the way to the page, which polls and draws it
// through the page frame and renderUsb.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { eventually, pollUntil, runClock } from './support/page_harness.mjs';
import { usePage } from './support/page_suite.mjs';

const watched = [
  'recordMode', 'follow', 'usbPane', 'usbStatus', 'usbSampleHint', 'usbSpace', 'usbError', 'usbNotice', 'usbRecord',
  'usbStop', 'usbRecover', 'usbFollowOff', 'usbFollowAgain', 'usbLast', 'usbFiles', 'usbLibrary', 'usbPlay', 'usbFind', 'usbHost', 'usbConnect',
  'usbMixerInfo', 'usbConfirmProducer', 'usbProducerWarning',
  // the parts of the page around the pane that the USB part speaks for
  'recordModeWhy', 'settings', 'state', 'prepare', 'close',
];

// Per element: hidden, disabled, its text and value; plus the recording look,
// the option texts of the file list and the found mixers' buttons.
const shown = (page) =>
  page.evaluate((ids) => {
    const seen = {};
    for (const id of ids) {
      const node = document.getElementById(id);
      seen[id] = { hidden: node.hidden, disabled: node.disabled === true, text: node.textContent, value: node.value };
      if (id === 'usbHost') seen[id].readOnly = node.readOnly;
    }
    seen.recording = document.body.classList.contains('recording');
    seen.options = [...document.querySelectorAll('#usbFile option')].map((option) => option.textContent);
    seen.devices = [...document.querySelectorAll('#usbDevices button')].map((button) => button.textContent);
    // Outside texts never become markup.
    seen.markup = document.querySelectorAll('#usbPane b, #usbPane i, #usbConfig b, #usbConfig i').length;
    return seen;
  }, watched);

// Only the keys (and element fields) a case names are compared.
const matches = (expected) => (seen) =>
  Object.entries(expected).every(([key, value]) =>
    typeof value === 'object' && value !== null && !Array.isArray(value)
      ? Object.entries(value).every(([field, wanted]) => seen[key][field] === wanted)
      : JSON.stringify(seen[key]) === JSON.stringify(value),
  );

const on = { disabled: false };
const off = { disabled: true };
const visible = { hidden: false };
const gone = { hidden: true };
const take = { file: '/VELTAR/R_1.wav', title: 'Intro' };
const recordingNotice = 'USB neemt Main L/R op. Titel: Intro';
const listeningNotice = 'USB naar alle vijf IEM-mixen · Intro';
const followOffText = 'USB volgt de nummerkeuzes niet meer; alleen Reaper neemt nieuwe nummers op.';

const cases = [
  {
    name: 'following on, the USB part stopped on its own: one line and the button that re-arms it',
    enabled: true,
    usb: { mode: 'both', following: false },
    shows: {
      usbFollowOff: { hidden: false, text: followOffText },
      usbFollowAgain: { hidden: false, disabled: false },
      recordMode: off,
      recordModeWhy: { text: 'Zet eerst het volgen uit' },
    },
  },
  {
    name: 'following on, the USB part waiting for its restore: the line names the step, the button waits',
    enabled: true,
    usb: { mode: 'both', following: false, recovery: true, follow_blocked_reason: 'Kies eerst Herstel USB-instellingen' },
    shows: {
      usbFollowOff: { hidden: false, text: `${followOffText} Kies eerst Herstel USB-instellingen.` },
      usbFollowAgain: { hidden: false, disabled: true },
    },
  },
  {
    name: 'following on, the console away: the line says to wait for it, the button waits',
    enabled: true,
    usb: { mode: 'both', following: false, connected: false, follow_blocked_reason: 'Wacht tot de X32 verbonden is' },
    shows: {
      usbFollowOff: { hidden: false, text: `${followOffText} Wacht tot de X32 verbonden is.` },
      usbFollowAgain: { hidden: false, disabled: true },
    },
  },
  {
    name: 'USB only: the switch is the stick’s own, so no line that speaks of REAPER',
    enabled: true,
    usb: { mode: 'usb', following: false },
    shows: { usbFollowOff: gone, usbFollowAgain: gone },
  },
  {
    name: 'following on and the USB part with it: no line',
    enabled: true,
    usb: { mode: 'both', following: true },
    shows: { usbFollowOff: gone, usbFollowAgain: gone },
  },
  {
    name: 'REAPER alone as the target: the USB part following or not says nothing',
    enabled: true,
    usb: { mode: 'reaper', following: false },
    shows: { usbFollowOff: gone, usbFollowAgain: gone },
  },
  {
    name: 'no USB part',
    usb: null,
    shows: { usbPane: gone, recordMode: { value: 'reaper' }, follow: on },
  },
  {
    name: 'REAPER as the target: no USB record button, playback stays',
    usb: { mode: 'reaper', last: take },
    shows: {
      usbPane: visible,
      usbRecord: gone,
      usbLast: { hidden: false, disabled: false },
      usbFiles: { hidden: false, disabled: false },
      usbStatus: { text: 'GESTOPT · /VELTAR/R_0.wav' },
      usbSpace: visible,
      recordMode: { value: 'reaper', disabled: false },
    },
  },
  {
    name: 'both targets, ready to record',
    usb: { mode: 'both' },
    shows: {
      usbRecord: { hidden: false, disabled: false },
      usbStop: off,
      usbLast: off,
      recordMode: { value: 'both', disabled: false },
      recordModeWhy: { text: '' },
      settings: visible,
      prepare: visible,
      close: visible,
    },
  },
  {
    name: 'a playback with time left in its file',
    usb: { mode: 'both', state: 2, title: 'Intro', remaining: 185, owned: true, listening: true, notice: listeningNotice },
    shows: {
      usbStatus: { text: 'LUISTEREN · Intro · 3 min resterend in bestand' },
      usbNotice: { text: listeningNotice },
      usbStop: on,
      usbRecord: off,
      usbLast: off,
      usbFiles: off,
      usbFind: off,
      usbConnect: off,
      usbHost: { readOnly: true },
      recordMode: off,
      recordModeWhy: { text: 'Kies eerst STOP USB' },
      recording: false,
    },
  },
  {
    name: 'a recording shows no time left',
    usb: { mode: 'both', state: 4, title: 'Intro', remaining: 185, owned: true, notice: recordingNotice },
    shows: {
      usbStatus: { text: 'REC · Intro' },
      usbNotice: { text: recordingNotice },
      recording: true,
      // REAPER's evening is not prepared: the take panel and its buttons stay REAPER's.
      state: { text: 'NIET KLAARGEZET' },
      prepare: visible,
      close: visible,
    },
  },
  {
    name: 'a playback notice while recording',
    usb: { state: 4, owned: true, listening: false, notice: listeningNotice },
    shows: { usbNotice: { text: '' } },
  },
  {
    name: 'a recording notice left over after the stop',
    usb: { mode: 'both', state: 0, owned: false, notice: recordingNotice },
    shows: { usbNotice: { text: '' }, usbStatus: { text: 'GESTOPT · /VELTAR/R_0.wav' }, recording: false },
  },
  {
    name: 'the same error twice',
    usb: { error: 'Mixer antwoordt niet', status_error: 'Mixer antwoordt niet' },
    shows: { usbError: { text: 'Mixer antwoordt niet' } },
  },
  {
    name: 'two errors',
    usb: { error: 'Mixer antwoordt niet', status_error: 'USB-status onbekend' },
    shows: { usbError: { text: 'Mixer antwoordt niet\nUSB-status onbekend' } },
  },
  {
    name: 'the reference tone',
    usb: { state: 2, reference_playing: true, title: '', file: '/VELTAR-Samples/QMT_REFERENTIE_-20dBFS.wav' },
    shows: { usbStatus: { text: 'REFERENTIETOON · /VELTAR-Samples/QMT_REFERENTIE_-20dBFS.wav' } },
  },
  {
    name: 'an unknown transport state',
    usb: { state: 9, title: 'Intro' },
    shows: { usbStatus: { text: 'USB · Intro' }, usbRecord: gone, usbFiles: off },
  },
  {
    name: 'searching',
    usb: { searching: true, connected: false, busy: true },
    shows: { usbStatus: { text: 'X32 zoeken…' }, usbSpace: gone, usbFind: off, usbConnect: off, follow: off },
  },
  {
    name: 'several mixers to choose from',
    usb: {
      connected: false,
      choice_required: true,
      devices: ['10.0.0.5', '10.0.0.6'],
      device_details: [{ host: '10.0.0.5', label: 'X32 Rack · <b>Band</b>' }],
    },
    shows: {
      usbStatus: { text: 'X32 niet verbonden' },
      usbMixerInfo: { text: 'Kies de juiste mixer hieronder. Alleen de naam of het model is niet genoeg om de mixer te herkennen.' },
      devices: ['X32 Rack · <b>Band</b>', '10.0.0.6'],
      markup: 0,
      usbFiles: off,
      usbStop: off,
    },
  },
  {
    name: 'the known mixer being searched again',
    usb: { connected: false, reconnecting: true },
    shows: { usbMixerInfo: { text: 'De bekende mixer wordt opnieuw gezocht. Opname en luisteren worden niet hervat.' } },
  },
  {
    name: 'a connected mixer with its role',
    usb: { mixer_role: 'Rack van de <i>band</i>' },
    shows: { usbMixerInfo: { text: 'Rack van de <i>band</i> · X32 · FOH · 127.0.0.1 · firmware 4.06' }, markup: 0 },
  },
  {
    name: 'no stick',
    usb: { mode: 'usb', mounted: false },
    // The gear would open the Mac's settings, hidden in this mode.
    shows: { usbStatus: { text: 'Geen USB-stick' }, usbSpace: gone, usbRecord: off, usbFiles: off, settings: gone },
  },
  {
    name: 'the stick reserved for samples',
    usb: { mode: 'usb', sample_usb_reserved: true, record_blocked_reason: '' },
    shows: {
      usbSampleHint: { hidden: false, text: 'USB opnemen uit: de leider gebruikt de USB-stick voor samples.' },
      usbRecord: off,
    },
  },
  {
    name: 'an interrupted session to restore',
    usb: { recovery: true, last: take },
    shows: {
      usbRecover: { hidden: false, disabled: false },
      recordMode: off,
      recordModeWhy: { text: 'Kies eerst Herstel USB-instellingen' },
      follow: off,
      usbLast: off,
      usbFiles: on,
    },
  },
  {
    name: 'writing not allowed',
    usb: { mode: 'both', recovery: true, write_allowed: false, owned: true, state: 4 },
    shows: { usbRecover: { hidden: false, disabled: true }, usbStop: off, usbRecord: off },
  },
  {
    name: 'a test mixer to confirm',
    usb: { producer_confirmation_required: true },
    shows: { usbConfirmProducer: { hidden: false, disabled: false }, usbProducerWarning: visible },
  },
  {
    name: 'recordings in the folder',
    usb: {
      files: [
        { index: 1, name: 'R_1.wav', title: 'R_1.wav' },
        { index: 3, name: 'R_2.WAV', title: '<i>Intro</i>' },
      ],
    },
    shows: { usbLibrary: visible, usbPlay: on, options: ['R_1.wav', '<i>Intro</i> · R_2.WAV'], markup: 0 },
  },
  {
    name: 'an empty folder',
    usb: { files: [] },
    shows: { usbLibrary: gone, usbPlay: off, options: [] },
  },
];

describe('the USB pane for each USB view', () => {
  let layer = {};
  let enabledLayer;
  // The case whose view last reached the page.
  let delivered = '';
  let current = '';
  const fixture = usePage({
    serverFor: 'suite',
    serverOptions: { usb: true },
    pageOptions: { pausedClock: true },
    prepareServer: async (server) => {
      await eventually(
        () => server.state(),
        (state) => state.usb && state.usb.connected === true && state.usb.busy === false,
        { what: 'the USB worker connected to the fake console' },
      );
    },
    ready: async (session) => {
      session.bridge.rewriteAnswers((value, command) => {
        if (command !== 'api' || value === null || typeof value !== 'object' || !value.usb) return value;
        delivered = current;
        if (layer === null) return { ...value, usb: undefined };
        const enabled = enabledLayer === undefined ? value.enabled : enabledLayer;
        return { ...value, enabled, usb: { ...value.usb, ...layer } };
      });
    },
  });

  for (const { name, usb, shows, enabled } of cases) {
    it(name, async () => {
      layer = usb;
      enabledLayer = enabled;
      current = name;
      const { page } = fixture.session;
      await pollUntil(page, async () => ({ ...(await shown(page)), delivered }), matches({ ...shows, delivered: name }), {
        what: name,
      });
    });
  }

  it('writes nothing and does no work on polls and renders that bring an unchanged state', async () => {
    enabledLayer = undefined;
    layer = cases.find((c) => c.name === 'several mixers to choose from').usb;
    const { page } = fixture.session;
    await pollUntil(page, () => shown(page), matches({ devices: ['X32 Rack · <b>Band</b>', '10.0.0.6'] }));
    layer = { ...layer, files: cases.find((c) => c.name === 'recordings in the folder').usb.files };
    await pollUntil(page, () => shown(page), matches({ options: ['R_1.wav', '<i>Intro</i> · R_2.WAV'] }));
    const state = await fixture.server.state();
    const view = { ...state, usb: { ...state.usb, ...layer } };
    await page.evaluate(() => {
      window.testWrites = new MutationObserver(() => {});
      window.testWrites.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    await runClock(page, 900);
    const { writes, reads } = await page.evaluate((again) => {
      // Counts the pane's reads of what it shows: a render that does its work
      // reads each value before it decides not to write it.
      let reads = 0;
      const spy = (node, name) => {
        let proto = Object.getPrototypeOf(node);
        while (!Object.getOwnPropertyDescriptor(proto, name)) proto = Object.getPrototypeOf(proto);
        const real = Object.getOwnPropertyDescriptor(proto, name);
        Object.defineProperty(node, name, {
          configurable: true,
          get() {
            reads += 1;
            return real.get.call(this);
          },
          set(value) {
            real.set.call(this, value);
          },
        });
      };
      spy(document.getElementById('usbStatus'), 'textContent');
      spy(document.getElementById('usbPane'), 'hidden');
      window.renderUsb(again);
      reads = 0;
      window.renderUsb(again);
      window.renderUsb(JSON.parse(JSON.stringify(again)));
      window.renderUsb({ ...again, start_notice: 'REAPER wordt gestart' });
      const changes = window.testWrites.takeRecords().map((r) => `${r.type} ${r.target.id || r.target.nodeName}`);
      window.testWrites.disconnect();
      return { writes: changes, reads };
    }, view);
    assert.deepEqual(writes, []);
    // The same answer, an equal one and one whose change the pane does not show.
    assert.equal(reads, 0);
  });
});
