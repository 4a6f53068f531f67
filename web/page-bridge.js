// The page's one scripting global, window.__VELTAR__.invoke(command, args),
// put in place by the desktop shell before any of the page's own scripts run.
// Answers come back as {ok, value} or {ok, error}, so that a rejected call
// always carries the plain Dutch text. An answer travels as its JSON text and
// is parsed here, where an answer equal to the last one to the same request
// gives the same object again: the page then sees at a glance that nothing
// changed, and an unchanged poll costs no parsing at all, even with the
// panels' own calls in between.
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veltar;
  if (!handler || window.__VELTAR__) return;
  // Keyed by the request's text; the page asks only a handful of distinct
  // things repeatedly, and anything beyond that starts the memory afresh.
  const lastAnswers = new Map();
  const mostRemembered = 16;
  const parse = (request, text) => {
    if (typeof text !== 'string') return text;
    const last = lastAnswers.get(request);
    if (last !== undefined && last.text === text) return last.answer;
    const answer = JSON.parse(text);
    if (last === undefined && lastAnswers.size >= mostRemembered) lastAnswers.clear();
    lastAnswers.set(request, { text, answer });
    return answer;
  };
  const invoke = (command, args) => {
    const request = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    return handler.postMessage(request)
      .then((text) => parse(request, text))
      .then((answer) => (answer && answer.ok ? answer.value : Promise.reject(answer ? answer.error : 'Geen antwoord')));
  };
  Object.defineProperty(window, '__VELTAR__', { value: Object.freeze({ invoke }), writable: false, configurable: false });
})();
