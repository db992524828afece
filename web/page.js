'use strict';
// The page's own script: language, controls and showing the report. The
// tally runs in a worker (kod-watku) with the core's module; nothing here
// knows the rules.
(() => {
  const root = document.documentElement;
  const $ = (id) => document.getElementById(id);
  const input = $('dane');
  const progress = $('postep');
  const progressLabel = $('postep-opis');
  const cancel = $('anuluj');
  const results = $('wyniki');
  const failure = $('blad');
  const download = $('pobierz');
  const status = $('stan');

  const texts = {
    en: {
      title: 'liczarka in the browser',
      intro: 'The page counts what the liczarka program counts: it reads the first 1000 whitespace-separated tokens of the file you choose and gives how many have an even base-16 value (line b) and how many read the same from both ends (line c).',
      bytes: 'It reads the file\u2019s bytes as the Linux program reads dane.txt: no text decoding, no line-end translation (the Windows program stops at a Ctrl-Z byte, as its text mode does; the page does not). The file never leaves your computer: the page sends nothing and writes no file by itself; the browser saves the report when you download it.',
      chooseHeading: 'Data',
      choose: 'Data file (dane.txt)',
      drop: 'or drop a file anywhere on the page.',
      progress: 'Reading',
      cancel: 'Cancel',
      report: 'Report (wyniki.txt)',
      download: 'Download wyniki.txt',
      rules: 'The rules (as liczarka --help gives them)',
      busy: 'Reading\u2026',
      done: 'Done.',
      cancelled: 'Cancelled.',
      stopped: 'the browser stopped the reading',
      broken: 'This browser cannot run the page\u2019s WebAssembly module.',
    },
    pl: {
      title: 'liczarka w przeglądarce',
      intro: 'Strona liczy to, co liczy program liczarka: czyta pierwsze 1000 tokenów wybranego pliku, rozdzielonych białymi znakami, i podaje, ile z nich ma parzystą wartość szesnastkową (wiersz b) i ile czyta się tak samo od obu końców (wiersz c).',
      bytes: 'Czyta bajty pliku tak, jak program w Linuksie czyta dane.txt: bez dekodowania tekstu i bez zamiany końców wierszy (program w Windows kończy dane na bajcie Ctrl-Z, jak jego tryb tekstowy; strona nie). Plik nie opuszcza komputera: strona niczego nie wysyła i sama nie zapisuje żadnego pliku; raport zapisuje przeglądarka, gdy go pobierzesz.',
      chooseHeading: 'Dane',
      choose: 'Plik z danymi (dane.txt)',
      drop: 'albo upuść plik w dowolnym miejscu strony.',
      progress: 'Czytanie',
      cancel: 'Anuluj',
      report: 'Raport (wyniki.txt)',
      download: 'Pobierz wyniki.txt',
      rules: 'Zasady (tak jak podaje je liczarka --help)',
      busy: 'Czytanie\u2026',
      done: 'Gotowe.',
      cancelled: 'Anulowano.',
      stopped: 'przeglądarka przerwała czytanie',
      broken: 'Ta przeglądarka nie uruchomi modułu WebAssembly strony.',
    },
  };

  // Polish for the first of the browser's languages that is Polish or
  // English, as the program takes the first it has from LANGUAGE; English
  // when there is none.
  function language() {
    const list = navigator.languages && navigator.languages.length
      ? navigator.languages : [navigator.language || ''];
    for (const tag of list) {
      const code = String(tag).toLowerCase().split(/[-_]/)[0];
      if (code === 'pl') return 'pl';
      if (code === 'en') return 'en';
    }
    return 'en';
  }
  const lang = language();
  const say = texts[lang];
  root.lang = lang;
  document.title = say.title;
  for (const element of document.querySelectorAll('[data-t]')) {
    element.textContent = say[element.dataset.t];
  }

  // Files at least this long show the progress bar and the cancel button.
  const longFile = 8 << 20;

  function bytesOf(id) {
    const data = atob($(id).textContent.trim());
    const bytes = new Uint8Array(data.length);
    for (let i = 0; i < data.length; ++i) bytes[i] = data.charCodeAt(i);
    return bytes;
  }
  // An engine without SIMD rejects the first module as invalid.
  const simdModule = bytesOf('modul-simd');
  const chosenModule = WebAssembly.validate(simdModule) ? simdModule : bytesOf('modul-przenosny');
  const compiled = WebAssembly.compile(chosenModule);
  const workerUrl = URL.createObjectURL(
    new Blob([$('kod-watku').textContent], { type: 'text/javascript' }));

  let worker = null;
  let ready = false;
  let waiting = null;  // a file chosen before the worker was ready
  let current = null;  // the file being read
  let reportUrl = null;

  function setState(state) { root.dataset.state = state; }

  function showBusy(file) {
    const long = file.size >= longFile;
    progress.hidden = progressLabel.hidden = cancel.hidden = !long;
    progress.max = Math.max(file.size, 1);
    progress.value = 0;
  }
  function hideBusy() { progress.hidden = progressLabel.hidden = cancel.hidden = true; }

  function clearReport() {
    results.textContent = '';
    failure.textContent = '';
    download.removeAttribute('href');
    download.setAttribute('aria-disabled', 'true');
    if (reportUrl) URL.revokeObjectURL(reportUrl);
    reportUrl = null;
  }

  function fail(reason) {
    hideBusy();
    failure.textContent = `liczarka: ${current ? current.name : ''}: ${reason}`;
    status.textContent = '';
    current = null;
    setState('failed');
  }

  function finish(report) {
    hideBusy();
    // The report is ASCII: its bytes are its characters.
    results.textContent = String.fromCharCode(...report);
    reportUrl = URL.createObjectURL(new Blob([report], { type: 'text/plain' }));
    download.href = reportUrl;
    download.removeAttribute('aria-disabled');
    status.textContent = say.done;
    current = null;
    setState('done');
  }

  function onMessage(event) {
    const message = event.data;
    if (message.type === 'ready') {
      ready = true;
      root.dataset.kernel = message.kernel;
      $('pomoc').textContent = message.help[lang];
      if (!root.dataset.state) setState('ready');
      if (waiting) { const file = waiting; waiting = null; read(file); }
    } else if (message.type === 'progress') {
      progress.value = message.reread > 0 ? Math.min(message.reread, message.size) : message.order;
    } else if (message.type === 'done') {
      finish(message.report);
    } else if (message.type === 'failed') {
      fail(message.reason);
    } else if (message.type === 'broken') {
      status.textContent = say.broken;
      setState('failed');
    }
  }

  function startWorker() {
    ready = false;
    worker = new Worker(workerUrl);
    worker.onmessage = onMessage;
    // The module traps (memory the browser refuses) or the worker dies.
    worker.onerror = (event) => {
      event.preventDefault();
      const wasRunning = current !== null;
      worker.terminate();
      startWorker();
      if (wasRunning) fail(say.stopped);
    };
    compiled.then((module) => worker.postMessage({ type: 'start', module }),
                  () => { status.textContent = say.broken; setState('failed'); });
  }

  // Stops the reading under way, if any, with a fresh worker for the next.
  function stopReading() {
    if (current === null) return false;
    current = null;
    worker.terminate();
    startWorker();
    return true;
  }

  function run(file) {
    stopReading();
    clearReport();
    current = file;
    setState('busy');
    status.textContent = say.busy;
    showBusy(file);
    if (!ready) { waiting = file; return; }
    read(file);
  }

  // Hands the file to a ready worker. Not run(): a file that waited for the
  // worker is already current, and stopping it would restart that worker.
  function read(file) { worker.postMessage({ type: 'run', file, polish: lang === 'pl' }); }

  cancel.addEventListener('click', () => {
    if (!stopReading()) return;
    waiting = null;
    hideBusy();
    status.textContent = say.cancelled;
    setState('cancelled');
    input.focus();
  });

  input.addEventListener('change', () => {
    if (input.files.length > 0) run(input.files[0]);
  });

  // Drag-and-drop anywhere on the page.
  let dragDepth = 0;
  document.addEventListener('dragenter', (event) => {
    event.preventDefault();
    if (++dragDepth === 1) document.body.classList.add('drag');
  });
  document.addEventListener('dragleave', () => {
    if (--dragDepth <= 0) { dragDepth = 0; document.body.classList.remove('drag'); }
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    document.body.classList.remove('drag');
    const files = event.dataTransfer && event.dataTransfer.files;
    if (files && files.length > 0) run(files[0]);
  });

  startWorker();
})();
