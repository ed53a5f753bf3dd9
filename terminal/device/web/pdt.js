// The page of pdt --web: a thin view of the session in pdt. It paints the
// LCD from the dots that pdt sends (as the --png pictures are painted),
// keeps the screen's rows as text, plays the beeper, and sends the keys of
// its keypad and of the keyboard and the scans of its scan box. The
// messages are described in terminal/device/web_protocol.h.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $('lcd');
  const context = canvas.getContext('2d');
  let picture = null;  // scale, margin and colours, from the hello
  let pcKeys = new Set();
  let ended = false;
  let audio = null;
  let audioFree = 0;  // when the beeper is free again, in the audio clock
  let beepTimer = 0;
  let beeps = 0;

  const socket = new WebSocket('ws://' + location.host + '/session');

  function setStatus(text, final) {
    $('status').textContent = text;
    $('status').classList.toggle('ended', Boolean(final));
  }

  function send(message) {
    if (!ended && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  function rgb(hex) {
    return [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
  }

  // Each dot `scale` pixels square, its last pixel row and column a gap,
  // `margin` blank dots around the screen.
  function paint(screen) {
    const { scale, margin } = picture;
    const background = rgb(picture.background);
    const off = rgb(picture.off);
    const on = rgb(picture.on);
    const width = (screen.width + 2 * margin) * scale;
    const height = (screen.height + 2 * margin) * scale;
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    const dots = new Uint8Array(screen.dots.length / 2);
    for (let i = 0; i < dots.length; ++i) dots[i] = parseInt(screen.dots.substr(2 * i, 2), 16);
    const image = context.createImageData(width, height);
    const data = image.data;
    for (let py = 0; py < height; ++py) {
      const y = Math.floor(py / scale) - margin;
      const gapRow = py % scale === scale - 1;
      for (let px = 0; px < width; ++px) {
        const x = Math.floor(px / scale) - margin;
        let color = background;
        if (x >= 0 && y >= 0 && x < screen.width && y < screen.height && !gapRow && px % scale !== scale - 1) {
          const dot = y * screen.width + x;
          color = (dots[dot >> 3] >> (7 - (dot & 7))) & 1 ? on : off;
        }
        const at = (py * width + px) * 4;
        data[at] = color[0];
        data[at + 1] = color[1];
        data[at + 2] = color[2];
        data[at + 3] = 255;
      }
    }
    context.putImageData(image, 0, 0);
  }

  function showRows(rows) {
    $('rows').replaceChildren(...rows.map((text, number) => {
      const row = document.createElement('div');
      row.className = 'row';
      row.dataset.row = number;
      row.textContent = text;
      return row;
    }));
  }

  function showState(screen) {
    const parts = [];
    if (screen.scanner) parts.push('scanner on');
    if (screen.link) parts.push('link');
    $('state').textContent = parts.join(' \u00b7 ');
  }

  function setUp(hello) {
    picture = hello.picture;
    pcKeys = new Set(hello.pc_keys);
    const keypad = $('keypad');
    keypad.replaceChildren();
    for (const row of hello.keypad) {
      for (const key of row) {
        if (key === null) {
          const blank = document.createElement('span');
          blank.className = 'blank';
          keypad.append(blank);
          continue;
        }
        const button = document.createElement('button');
        button.type = 'button';
        button.textContent = key.label;
        button.setAttribute('aria-label', key.name);
        button.dataset.key = key.key;
        if (key.key >= 0x80) button.classList.add('function');
        // A pointer leaves the keyboard where it was.
        button.addEventListener('mousedown', (event) => event.preventDefault());
        button.addEventListener('click', () => {
          unlockAudio();
          send({ pad: key.key });
        });
        keypad.append(button);
      }
    }
    const legend = $('legend');
    legend.replaceChildren();
    for (const [keys, meaning] of hello.legend) {
      const term = document.createElement('dt');
      term.textContent = keys;
      const description = document.createElement('dd');
      description.textContent = meaning;
      legend.append(term, description);
    }
  }

  function unlockAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!audio && Context) audio = new Context();
    else if (audio && audio.state === 'suspended') audio.resume();
  }

  function beep(hz, ms) {
    const mark = $('beep');
    mark.dataset.count = String(++beeps);
    mark.hidden = false;
    clearTimeout(beepTimer);
    beepTimer = setTimeout(() => { mark.hidden = true; }, ms + 400);
    if (!audio || audio.state !== 'running') return;
    const start = Math.max(audio.currentTime, audioFree);
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.type = 'square';
    oscillator.frequency.value = hz;
    gain.gain.value = 0.06;
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start(start);
    oscillator.stop(start + ms / 1000);
    audioFree = start + ms / 1000 + 0.05;  // beeps in a row stay apart
  }

  function disable() {
    for (const control of document.querySelectorAll('#keypad button, #scan-form input, #scan-form button')) {
      control.disabled = true;
    }
  }

  function end(message) {
    ended = true;
    document.body.dataset.session = 'ended';
    setStatus(message.text ? 'The session has ended, ' + message.text + '.'
                           : 'The session has ended (status ' + message.status + ').', true);
    disable();
  }

  socket.addEventListener('open', () => {
    document.body.dataset.session = 'open';
    setStatus('Connected to pdt.');
  });
  socket.addEventListener('message', (event) => {
    const message = JSON.parse(event.data);
    if (message.type === 'hello') {
      setUp(message);
    } else if (message.type === 'screen' && picture) {
      paint(message);
      showRows(message.rows);
      showState(message);
    } else if (message.type === 'beep') {
      beep(message.hz, message.ms);
    } else if (message.type === 'note') {
      setStatus(message.text);
    } else if (message.type === 'end') {
      end(message);
    }
  });
  socket.addEventListener('close', () => {
    if (ended) return;
    ended = true;
    document.body.dataset.session = 'lost';
    setStatus('The connection to pdt is lost: pdt has ended or cannot be reached.', true);
    disable();
  });

  document.addEventListener('keydown', (event) => {
    unlockAudio();
    const scan = $('scan');
    if (event.ctrlKey && !event.altKey && event.key === 's') {
      event.preventDefault();
      scan.focus();
      return;
    }
    if (event.target === scan) {
      if (event.key === 'Escape') scan.blur();
      return;
    }
    // A focused button takes its own Enter and space.
    if (event.target instanceof HTMLButtonElement && (event.key === 'Enter' || event.key === ' ')) return;
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (pcKeys.has(event.key) || (event.key.length === 1 && event.key >= ' ' && event.key <= '~')) {
      event.preventDefault();
      send({ key: event.key });
    }
  });
  canvas.addEventListener('click', unlockAudio);

  $('scan-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const scan = $('scan');
    if (scan.value !== '') send({ scan: scan.value });
    scan.value = '';
    scan.blur();  // the keys go to the terminal again
  });
})();
