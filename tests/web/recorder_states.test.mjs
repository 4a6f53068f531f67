// What the page shows for each state of REAPER's Recorder-script: the state
// label, the title, the elapsed time, the details and notice lines, and the
// recording look. Each case sets the fake REAPER's status and waits for the
// page's next polls through the real engine.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  artifactPath,
  eventually,
  idleStatus,
  openPage,
  pollUntil,
  textOf,
  waitForText,
  withServer,
} from './support/page_harness.mjs';
import { useBrowser, usePage } from './support/page_suite.mjs';

const shown = async (page) => ({
  state: await textOf(page, '#state'),
  title: await textOf(page, '#title'),
  elapsed: await textOf(page, '#elapsed'),
  details: await textOf(page, '#details'),
  notice: await textOf(page, '#notice'),
  error: await textOf(page, '#error'),
  recording: await page.evaluate(() => document.body.classList.contains('recording')),
});

// Only the keys a case names are compared.
const matches = (expected) => (seen) => Object.entries(expected).every(([key, value]) => seen[key] === value);

const cases = [
  {
    name: 'a script that is not prepared',
    status: { state: 'idle' },
    shows: { state: 'NIET KLAARGEZET', title: 'Nog geen nummer', details: 'X-USB nog niet klaar', recording: false },
  },
  {
    name: 'a prepared evening',
    status: { state: 'ready', project_selected: true },
    shows: { state: 'KLAAR', notice: '' },
  },
  {
    name: 'a prepared evening in another project tab',
    status: { state: 'ready', project_selected: false, project_available: true },
    shows: { state: 'AVOND IN ANDER TABBLAD', notice: 'Selecteer de klaargezette Recorder-avond in Reaper.' },
  },
  {
    name: 'a take being recorded',
    status: { state: 'recording', song: 'Zomer live', elapsed: 425.9, take: 4, free_gb: 123.456, device_ok: true, sample_rate: 48000 },
    shows: {
      state: 'REC',
      title: 'Zomer live',
      elapsed: '07:05',
      details: 'Take 4 · 123,5 GB vrij · X-USB · 48 kHz',
      recording: true,
    },
  },
  {
    name: 'a long take',
    status: { state: 'recording', song: 'Medley', elapsed: 6000, device_ok: true, sample_rate: 44100 },
    shows: { elapsed: '100:00', details: 'X-USB · 44,1 kHz' },
  },
  {
    name: 'another sample rate and no take number',
    status: { state: 'ready', take: 0, free_gb: 0, device_ok: true, sample_rate: 96000 },
    shows: { details: '0,0 GB vrij · X-USB' },
  },
  {
    name: 'the evening being saved',
    status: { state: 'backing_up', backup: 'kopie naar SSD 40%' },
    shows: { state: 'AVOND WORDT BEWAARD', notice: 'Backup: kopie naar SSD 40%' },
  },
  { name: 'the evening saved', status: { state: 'closed' }, shows: { state: 'AVOND BEWAARD' } },
  { name: 'a backup that failed', status: { state: 'backup_failed' }, shows: { state: 'BEWAREN ONVOLLEDIG' } },
  { name: 'a state the page does not know', status: { state: 'tuning' }, shows: { state: 'VERBINDEN' } },
  {
    name: "the script's notices, one per line",
    status: {
      state: 'ready',
      focus_notice: 'Reaper staat niet op de voorgrond',
      project_notice: '',
      storage_warning: 'Nog 9 GB vrij',
      backup_warning: 'Geen externe schijf',
    },
    shows: { notice: 'Reaper staat niet op de voorgrond\nNog 9 GB vrij\nGeen externe schijf' },
  },
];

describe('the recorder states', () => {
  const fixture = usePage({
    serverFor: 'suite',
    ready: ({ page }) => waitForText(page, '#state', 'NIET KLAARGEZET'),
  });

  for (const { name, status, shows } of cases) {
    it(name, async () => {
      await fixture.server.reaper.setStatus({ ...idleStatus, ...status });
      await eventually(() => shown(fixture.session.page), matches(shows), { what: name });
    });
  }

  it('shows the announced song until REAPER records, then the song REAPER records', async () => {
    const { page } = fixture.session;
    await fixture.server.reaper.setStatus({ ...idleStatus, state: 'ready', song: 'Vorige take' });
    await fixture.server.announce('Nieuw nummer', 101);
    await waitForText(page, '#title', 'Nieuw nummer');
    await fixture.server.reaper.setFields({ state: 'recording' });
    await waitForText(page, '#title', 'Vorige take');
  });

  it('keeps a picture of itself during a take', async () => {
    const { page } = fixture.session;
    await fixture.server.reaper.setStatus({
      ...idleStatus,
      state: 'recording',
      song: 'Zomer live',
      elapsed: 245,
      take: 7,
      free_gb: 412.5,
      device_ok: true,
      sample_rate: 48000,
    });
    await waitForText(page, '#title', 'Zomer live');
    await page.screenshot({ path: artifactPath('recorder-page-recording-440x760.png') });
  });

  it('puts outside texts into the page as text, never as markup', async () => {
    const { page } = fixture.session;
    const title = '<img src=x id=injected>Zomer & "live"';
    const scriptError = '<b id=bold>Schijf vol</b>';
    await fixture.server.reaper.setStatus({ ...idleStatus, state: 'recording', song: title, last_error: scriptError });
    await eventually(() => shown(page), matches({ title, error: scriptError }), { what: 'texts as text' });
    assert.equal(await page.locator('#injected, #bold').count(), 0);
  });
});

describe('the connection to REAPER', () => {
  const fixture = useBrowser();

  // The grace runs on the page's clock, held here: a slow start of the page
  // cannot use it up before the test looks.
  it('reads VERBINDEN while REAPER is unreachable, with its reason once the grace is over', async () => {
    await withServer({}, async (server) => {
      await server.reaper.listening(false);
      const session = await openPage(fixture.browser, server, { pausedClock: true });
      await eventually(() => server.state(), (state) => state.network_error !== '', { what: 'REAPER found unreachable' });
      await pollUntil(
        session.page,
        () => shown(session.page),
        matches({ state: 'VERBINDEN', details: 'Verbinding met Reaper controleren…', error: '', recording: false }),
        { what: 'unreachable REAPER within the grace' },
      );
      assert.equal(await session.page.locator('#startReaper').isVisible(), true);
      await session.context.close();
    });
  });

  it('shows the saved evening once REAPER has closed after saving it', async () => {
    await withServer({}, async (server) => {
      const session = await openPage(fixture.browser, server);
      await server.reaper.setStatus({ ...idleStatus, state: 'closed', reaper_closing: true });
      await waitForText(session.page, '#state', 'AVOND BEWAARD');
      await server.reaper.listening(false);
      await eventually(
        () => shown(session.page),
        matches({
          state: 'AVOND BEWAARD · REAPER AFGESLOTEN',
          details: 'Avond bewaard · start Reaper voor een nieuwe avond',
          notice: 'Avond bewaard. Reaper is afgesloten. Je kunt Reaper opnieuw starten voor een nieuwe avond.',
          error: '',
        }),
        { what: 'REAPER closed after the evening' },
      );
      assert.equal(await session.page.locator('#startReaper').isVisible(), true);
      await session.context.close();
    });
  });

  it('shows REAPER being started until its script connects', async () => {
    await withServer({ willingLauncher: true }, async (server) => {
      await server.reaper.listening(false);
      const session = await openPage(fixture.browser, server);
      const { page } = session;
      await waitForText(page, '#state', 'VERBINDEN');
      await page.click('#startReaper');
      await eventually(
        () => shown(page),
        matches({ state: 'REAPER WORDT GESTART', details: 'Wachten tot Reaper en Recorder klaar zijn' }),
        { what: 'REAPER starting' },
      );
      assert.equal(await textOf(page, '#startReaper'), 'REAPER WORDT GESTART…');
      assert.equal(await page.locator('#startReaper').isDisabled(), true);
      assert.match(await textOf(page, '#notice'), /^Reaper (wordt op de achtergrond geopend op de Mac…|geopend · wachten op de Recorder-verbinding…)$/);
      await server.reaper.listening(true);
      await eventually(() => shown(page), matches({ state: 'NIET KLAARGEZET', notice: '' }), { what: 'connected' });
      assert.equal(await page.locator('#startReaper').isHidden(), true);
      await session.context.close();
    });
  });

  it('puts the local error first in the error line', async () => {
    await withServer({ titlePortTaken: true }, async (server) => {
      const session = await openPage(fixture.browser, server);
      await server.reaper.setStatus({ ...idleStatus, last_error: 'Schijf vol' });
      await waitForText(
        session.page,
        '#error',
        'Titelpoort 17768 is al in gebruik; sluit de andere Recorder\nSchijf vol',
      );
      await session.context.close();
    });
  });
});
