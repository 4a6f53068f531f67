// The Mac-address field while the user types, and the song-following switch,
// which the page turns off by itself when REAPER reports an audio fault.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { eventually, pollUntil, runClock, settled, textOf } from './support/page_harness.mjs';
import { usePage } from './support/page_suite.mjs';

const followOn = 'Aan · alleen een nieuwe nummerkeuze start een take. Inschakelen of opnieuw verbinden herhaalt geen nummer.';
const followOff = 'Uit · nieuwe nummerkeuzes starten geen opname. Een lopende take stop je met Pauze / stop.';

describe('the page settings', () => {
  // The page polls only when the test moves its clock, so each check comes
  // after the answers it is about.
  const fixture = usePage({
    pageOptions: { pausedClock: true },
    ready: ({ page }) => pollUntil(page, () => textOf(page, '#state'), (label) => label === 'NIET KLAARGEZET'),
  });
  // Lets the page poll count times, each answer taken.
  const polls = async (page, count) => {
    for (let i = 0; i < count; i += 1) await runClock(page, 300);
  };

  it('leaves the Mac-address field alone while the user types, and follows the state after saving', async () => {
    const { page } = fixture.session;
    await page.click('#settings');
    await page.locator('#host').click();
    await page.locator('#host').fill('');
    await page.keyboard.type('  192.168.1', { delay: 30 });
    // Several polls come and go while the user types and thinks.
    await polls(page, 4);
    assert.equal(await page.locator('#host').inputValue(), '  192.168.1');
    await page.keyboard.type('.20 ');
    await page.click('#saveHost');
    await settled(page);
    const sent = await fixture.server.bodiesSent('host');
    assert.deepEqual(sent, [{ host: '  192.168.1.20 ' }], 'the text goes out unchanged');
    await pollUntil(page, () => page.locator('#host').inputValue(), (value) => value === '192.168.1.20', {
      what: 'the field follows the state again',
    });
  });

  it('switches following on and off', async () => {
    const { page } = fixture.session;
    assert.equal(await page.locator('#follow').isChecked(), false);
    await page.click('#follow');
    await eventually(() => textOf(page, '#followHelp'), (text) => text === followOn, { what: 'following on' });
    assert.equal((await fixture.server.state()).enabled, true);
    await page.click('#follow');
    await eventually(() => textOf(page, '#followHelp'), (text) => text === followOff, { what: 'following off' });
    const switches = await fixture.server.bodiesSent('enable');
    assert.deepEqual(switches, [{ enabled: true }, { enabled: false }]);
  });

  it('switches following off by itself when REAPER reports an audio fault', async () => {
    const { page } = fixture.session;
    await fixture.server.reaper.setFields({ audio_fault: true });
    await eventually(() => fixture.server.state(), (state) => state.remote && state.remote.audio_fault === true, {
      what: 'the engine read the fault',
    });
    await page.click('#follow');
    // The switch's own answer brings the fault, and the page switches off at once.
    await settled(page);
    const switches = await fixture.server.bodiesSent('enable');
    assert.deepEqual(switches, [{ enabled: true }, { enabled: false }]);
    await pollUntil(page, () => page.locator('#follow').isChecked(), (checked) => checked === false, { what: 'switch off' });
    assert.equal((await fixture.server.state()).enabled, false);
  });

  it('leaves following on while REAPER records without an audio fault', async () => {
    const { page } = fixture.session;
    await page.click('#follow');
    await fixture.server.reaper.setFields({ state: 'recording', song: 'A', audio_fault: false });
    await pollUntil(page, () => textOf(page, '#state'), (label) => label === 'REC');
    await polls(page, 3);
    await settled(page);
    assert.equal(await page.locator('#follow').isChecked(), true);
    const switches = await fixture.server.bodiesSent('enable');
    assert.deepEqual(switches, [{ enabled: true }]);
  });
});
