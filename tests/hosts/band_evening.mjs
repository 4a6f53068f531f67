// One evening of the band on its network, step by step as the band works the
// page: the recorder (the page test server on the PC), the page in Chromium,
// the song-list app and the mixing app; and what the evening must leave.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { eventually, openPage, pageProblems, startServer, textOf, waitForText } from '../web/support/page_harness.mjs';
import {
  MixingApp,
  consoleAddress,
  consoleSettings,
  consoleWrites,
  launcherStarts,
  macAddress,
  reaperCommands,
  readJson,
} from './band_network.mjs';

export const songs = ['Intro', 'Zomeravond', 'Lange weg', 'Stil water', 'Slotlied'];
export const songNotRecorded =
  'Nieuwe nummerkeuze niet opgenomen: verbinding of vorige opdracht niet gereed. Kies het nummer opnieuw wanneer Recorder klaar is';

// REAPER took the night's commands with these titles in order, each sent once;
// `key` tells one send from another.
export function assertReaperCommandsOnce(titles, key = (c) => c.seq) {
  const commands = reaperCommands();
  assert.deepEqual(
    commands.map((c) => (c.action === 'song_start' ? `song_start ${c.title}` : c.action)),
    ['prepare_night', ...titles.map((t) => `song_start ${t}`), 'song_stop', 'close_night'],
  );
  assert.equal(new Set(commands.map(key)).size, commands.length, 'each command once');
}

// The song-list app on the PC: it repeats the current song every second, as
// the recorder takes a new song only from an app it keeps hearing.
class SongList {
  constructor(evening) {
    this.evening = evening;
    this.current = { title: 'Inloop', event: 0 };
    this.chain = Promise.resolve();
    this.timer = setInterval(() => this.send(), 1000);
  }

  // One at a time: the app's title sender waits for each answer.
  send() {
    const { title, event } = this.current;
    this.chain = this.chain.then(() => this.evening.server.announce(title, event).catch(() => {}));
    return this.chain;
  }

  // The current song, twice more: once following was switched on, the recorder
  // takes the next song only after it heard the current one again.
  async repeat() {
    await this.send();
    await this.send();
  }

  next(title, event) {
    this.current = { title, event };
    return this.send();
  }

  stop() {
    clearInterval(this.timer);
  }
}

// One evening's recorder, page, song list and mixing app.
export class Evening {
  async begin(browser, serverOptions = {}) {
    this.folder = mkdtempSync(path.join(tmpdir(), 'band-evening-'));
    // The servers' own temporary folders land here too: a killed one leaves its folder behind.
    process.env.TMPDIR = this.folder;
    this.data = path.join(this.folder, 'recorder');
    this.serverOptions = { bandNetwork: true, dataFolder: this.data, ...serverOptions };
    this.browser = browser;
    this.consoleBefore = consoleSettings('band-x32');
    this.server = await startServer(this.serverOptions);
    this.session = await openPage(browser, this.server);
    this.page = this.session.page;
    this.mixingApp = new MixingApp();
    this.songList = new SongList(this);
  }

  // The program ends at once and starts again on the same data folder.
  async restart() {
    await this.session.context.close();
    await this.server.kill();
    this.server = await startServer(this.serverOptions);
    this.session = await openPage(this.browser, this.server);
    this.page = this.session.page;
  }

  async end() {
    try {
      this.songList?.stop();
      await this.songList?.chain;
      this.mixingApp?.close();
      if (this.session) assert.deepEqual(pageProblems(this.session), []);
      await this.session?.context.close();
      await this.server?.stop();
    } finally {
      rmSync(this.folder, { recursive: true, force: true });
    }
  }

  usb = async () => (await this.server.state()).usb;
  waitForUsb = (test, what) => eventually(() => this.usb(), (usb) => Boolean(usb) && test(usb), { what });

  // The Mac is found by multicast DNS and REAPER started through its launcher.
  async findMacAndStartReaper() {
    const { page } = this;
    await page.click('#settings');
    await page.click('#findMac');
    await waitForText(page, '#macIdentity', `Bekende Mac: studio-mac · ${macAddress}`);
    // The recorder itself has moved to the Mac found (the start asks the Mac it is at).
    await eventually(() => page.inputValue('#host'), (host) => host === macAddress, { what: 'the Mac address' });
    await eventually(() => page.locator('#startReaper').isEnabled(), (on) => on, { what: 'the start button' });
    await page.click('#startReaper');
    await eventually(
      async () => ({ starts: launcherStarts().length, notice: await textOf(page, '#notice') }),
      ({ starts }) => starts === 1,
      { what: 'the start through the launcher' },
    );
    await waitForText(page, '#state', 'NIET KLAARGEZET');
    assert.equal(launcherStarts().length, 1);
  }

  async prepare() {
    await this.waitForUsb((usb) => usb.connected && !usb.busy && usb.mode === 'both', 'the band console connected');
    await this.page.click('#prepare');
    await waitForText(this.page, '#state', 'KLAAR');
    await this.followOn();
  }

  // The band switches following on; the song list's current song, heard
  // again, lets the next one through.
  async followOn() {
    await this.page.click('#follow');
    await eventually(() => this.page.locator('#follow').isChecked(), (on) => on, { what: 'following on' });
    await this.songList.repeat();
  }

  // The song-list app announces a song; REAPER and the stick take it.
  async song(title, event) {
    await this.songList.next(title, event);
    await waitForText(this.page, '#state', 'REC');
    await waitForText(this.page, '#title', title);
    await waitForText(this.page, '#usbStatus', `REC · ${title}`);
  }

  // The mixing app plays a sample to the in-ears and the reference tone.
  async samplesToTheInEars() {
    const played = await this.mixingApp.ask({ action: 'play', file: 'QMT_KICK01.wav', folder: 'VELTAR-Samples' });
    assert.ok(played.value, JSON.stringify(played));
    await this.waitForUsb((usb) => usb.sample_playing && !usb.busy, 'the sample playing');
    assert.ok((await this.mixingApp.ask({ action: 'stop' })).value);
    await this.waitForUsb((usb) => !usb.sample_playing && !usb.owned && !usb.busy, 'the sample stopped');
    const console = { host: consoleAddress, name: 'Band-X32', model: 'X32', firmware: '4.06' };
    const reference = await this.mixingApp.ask({ action: 'reference', confirm: true, expected_mixer: console });
    assert.ok(reference.value, JSON.stringify(reference));
    await this.waitForUsb((usb) => usb.reference_playing && !usb.busy, 'the reference tone playing');
    assert.ok((await this.mixingApp.ask({ action: 'reference_stop' })).value);
    await this.waitForUsb((usb) => !usb.reference_playing && !usb.owned && !usb.busy, 'the reference tone stopped');
  }

  async stop() {
    await this.page.click('#stop');
    await waitForText(this.page, '#state', 'KLAAR');
    await this.waitForUsb((usb) => !usb.owned && !usb.busy, 'the stick stopped');
    await waitForText(this.page, '#usbStatus', `GESTOPT · ${songs.at(-1)}`);
  }

  async close() {
    const { page } = this;
    await page.click('#close');
    await page.click('#confirmClose');
    await waitForText(page, '#state', 'AVOND BEWAARD');
  }

  // The band's console as before the evening, and no USB session left open.
  assertConsoleRestored() {
    assert.deepEqual(consoleSettings('band-x32'), this.consoleBefore);
    assert.equal(readJson(path.join(this.data, 'usb-session.json')), null);
  }

  // What the evening left: the console as before, no open USB session, the
  // takes with their titles, and every REAPER command sent exactly once.
  async assertLeftInOrder(titles = songs) {
    this.assertConsoleRestored();
    const takes = readJson(path.join(this.data, 'usb.json')).takes;
    assert.deepEqual(
      takes.map((take) => take.title),
      titles,
    );
    assertReaperCommandsOnce(titles);
    assert.deepEqual(consoleWrites('foh-x32'), [], 'the front-of-house console was never written to');
  }
}
