// The grace before a missing REAPER connection counts as failed: 10 s from the
// first state without a connection, started again by a new Mac address or a
// new start of REAPER. While REAPER is being started, and once the evening is
// saved and REAPER closed, the connection never counts as failed.
(() => {
  'use strict';
  if (window.VeltarRecorderConnection) return;

  const graceMilliseconds = 10000;

  class VeltarRecorderConnection {
    constructor() {
      this.host = undefined;
      this.since = null;
      this.starting = false;
    }

    // state: a state view; now: milliseconds on the page's monotonic clock.
    // failsAt is when the same state would count as failed, if it does not yet.
    update(state, now) {
      const connected = state.connected === true;
      const closed = state.reaper_closed === true;
      const starting = state.starting_reaper === true;
      if (state.host !== this.host || connected || closed) {
        this.host = state.host;
        this.since = null;
      }
      if (!connected && !closed && (this.since === null || (starting && !this.starting))) {
        this.since = now;
      }
      this.starting = starting;
      const counting = !connected && !closed && !starting && this.since !== null;
      const failed = counting && now - this.since >= graceMilliseconds;
      const failsAt = counting && !failed ? this.since + graceMilliseconds : Infinity;
      return { failed, failsAt };
    }
  }

  window.VeltarRecorderConnection = VeltarRecorderConnection;
})();
