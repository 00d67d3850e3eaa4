'use strict';
// lxview's page: the live picture over the WebSocket, the status from
// /api/state, the camera's features from /api/features. Everything the
// camera supplies goes in as text (textContent, value), never as markup.

(function () {
  const kHeaderSize = 32;
  const kStatePeriodMs = 500;
  const kFeaturePeriodMs = 2000;
  const kLatencySamples = 200;

  const $ = (aId) => document.getElementById(aId);
  const picture = $('picture');
  const context = picture.getContext('2d');
  const histogram = $('histogram');

  const page = {
    socket: null,
    paused: false,
    overlay: true,
    histogram: false,
    recording: false,
    frames: 0,
    lastNumber: 0,
    width: 0,
    height: 0,
    latencies: [],
    editing: null,
    features: new Map(),
  };
  // For the tests and whoever looks: what the page drew and measured.
  window.lxview = page;

  function say(aText) {
    $('message').textContent = aText || '';
  }

  function element(aTag, aClass, aText) {
    const lElement = document.createElement(aTag);
    if (aClass) {
      lElement.className = aClass;
    }
    if (aText !== undefined && aText !== null) {
      lElement.textContent = String(aText);
    }
    return lElement;
  }

  // The lines of a text as one child each, so that nothing is parsed.
  function setLines(aContainer, aLines) {
    aContainer.replaceChildren(...aLines.map((aLine) => element('div', '', aLine)));
  }

  async function call(aMethod, aPath, aBody) {
    const lOptions = { method: aMethod, headers: {}, credentials: 'same-origin', cache: 'no-store' };
    if (aBody !== undefined) {
      lOptions.headers['Content-Type'] = 'application/json';
      lOptions.body = JSON.stringify(aBody);
    }
    const lResponse = await fetch(aPath, lOptions);
    let lJson = null;
    try {
      lJson = await lResponse.json();
    } catch (aError) {
      lJson = null;
    }
    return { status: lResponse.status, ok: lResponse.ok, body: lJson };
  }

  // ---- the picture ----

  function median(aValues) {
    if (aValues.length === 0) {
      return null;
    }
    const lSorted = aValues.slice().sort((a, b) => a - b);
    return lSorted[Math.floor(lSorted.length / 2)];
  }

  async function showPicture(aData, aArrival) {
    const lView = new DataView(aData);
    if (aData.byteLength < kHeaderSize || lView.getUint32(0, false) !== 0x4c584631) {
      return;
    }
    const lHeaderSize = lView.getUint16(4, true);
    const lFormat = lView.getUint8(6);
    const lNumber = Number(lView.getBigUint64(8, true));
    const lWidth = lView.getUint32(16, true);
    const lHeight = lView.getUint32(20, true);
    const lBlob = new Blob([new Uint8Array(aData, lHeaderSize)], { type: lFormat === 1 ? 'image/png' : 'image/jpeg' });
    let lBitmap = null;
    try {
      lBitmap = await createImageBitmap(lBlob);
    } catch (aError) {
      say('a picture could not be decoded');
    }
    if (lBitmap && !page.paused) {
      if (picture.width !== lWidth || picture.height !== lHeight) {
        picture.width = lWidth;
        picture.height = lHeight;
      }
      context.drawImage(lBitmap, 0, 0);
      page.frames += 1;
      page.lastNumber = lNumber;
      page.width = lWidth;
      page.height = lHeight;
      picture.dataset.frame = String(lNumber);
      picture.dataset.width = String(lWidth);
      picture.dataset.height = String(lHeight);
    }
    if (lBitmap) {
      lBitmap.close();
    }
    // The frame reaches the screen with the next paint; then the server
    // hears of it (it measures from the reception) and sends another.
    requestAnimationFrame(() => {
      const lPainted = performance.now();
      page.latencies.push(lPainted - aArrival);
      if (page.latencies.length > kLatencySamples) {
        page.latencies.shift();
      }
      if (page.socket && page.socket.readyState === WebSocket.OPEN) {
        page.socket.send(JSON.stringify({ painted: lNumber }));
      }
    });
  }

  function connect() {
    const lSocket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws');
    lSocket.binaryType = 'arraybuffer';
    page.socket = lSocket;
    let lRefused = false;
    lSocket.onopen = () => {
      say('');
      if ($('lossless').checked) {
        lSocket.send(JSON.stringify({ format: 'png' }));
      }
    };
    lSocket.onmessage = (aEvent) => {
      if (typeof aEvent.data === 'string') {
        let lMessage = null;
        try {
          lMessage = JSON.parse(aEvent.data);
        } catch (aError) {
          return;
        }
        if (lMessage && lMessage.type === 'refused') {
          lRefused = true;
          say(lMessage.message);
        }
        return;
      }
      showPicture(aEvent.data, performance.now());
    };
    lSocket.onclose = () => {
      page.socket = null;
      if (!lRefused) {
        say('the picture\'s connection closed; trying again');
      }
      setTimeout(connect, lRefused ? 10000 : 2000);
    };
  }

  // ---- status ----

  // The histogram's caption, as the window's plot titles it.
  function histogramLabel(aData) {
    if (!aData || typeof aData.title !== 'string') {
      return 'Histogram: waiting for the analysis';
    }
    const lParts = [aData.title];
    if (typeof aData.mean === 'number') {
      lParts.push('mean ' + aData.mean.toFixed(2));
    }
    for (const lKey of ['dark', 'light']) {
      if (typeof aData[lKey] === 'number') {
        lParts.push(lKey + ' ' + aData[lKey].toFixed(0));
      }
    }
    return 'Histogram: ' + lParts.join(', ');
  }

  function drawHistogram(aData) {
    $('histogram-label').textContent = histogramLabel(aData);
    const lContext = histogram.getContext('2d');
    const lWidth = histogram.width;
    const lHeight = histogram.height;
    lContext.clearRect(0, 0, lWidth, lHeight);
    const lBins = (aData && Array.isArray(aData.bins)) ? aData.bins : [];
    if (lBins.length === 0) {
      return;
    }
    const lMax = Math.max(1, ...lBins);
    lContext.fillStyle = '#a0a0a0';
    const lStep = lWidth / lBins.length;
    for (let lIndex = 0; lIndex < lBins.length; ++lIndex) {
      const lBar = (lBins[lIndex] / lMax) * (lHeight - 4);
      lContext.fillRect(lIndex * lStep, lHeight - lBar, Math.max(1, lStep), lBar);
    }
    const lMarks = [['dark', '#0040ff'], ['light', '#e00000'], ['mean', '#00a000']];
    for (const [lKey, lColour] of lMarks) {
      if (typeof aData[lKey] === 'number') {
        lContext.fillStyle = lColour;
        lContext.fillRect((aData[lKey] / lBins.length) * lWidth, 0, 2, lHeight);
      }
    }
  }

  function latencyText(aLabel, aFigures) {
    if (!aFigures || !aFigures.count) {
      return aLabel + ': no frames yet';
    }
    return aLabel + ': median ' + aFigures.medianms.toFixed(1) + ' ms, 99% ' + aFigures.p99ms.toFixed(1) +
      ' ms, max ' + aFigures.maxms.toFixed(1) + ' ms over ' + aFigures.count + ' frames';
  }

  function showState(aState) {
    $('camera').textContent = aState.camera || '';
    const lLines = Array.isArray(aState.lines) ? aState.lines.map(String) : [];
    setLines($('status-lines'), lLines);
    setLines($('stats-lines'), lLines);
    setLines($('chunk-overlay'), String(aState.overlay || '').split('\r\n').filter((aLine) => aLine.length > 0));
    $('acquisition').textContent = 'Acquisition: ' + String(aState.acquisition || 'unknown');
    const lRecording = aState.recording || {};
    page.recording = !!lRecording.on;
    $('record').classList.toggle('on', page.recording);
    $('record').disabled = !lRecording.available;
    $('record').title = lRecording.available ? 'start or stop the recording' : 'start lxview with --record FILE.mp4 to record';
    $('record').textContent = page.recording ? 'Stop recording' : 'Record';
    $('recording-state').textContent = lRecording.available
      ? 'Recording: ' + (lRecording.on ? 'on' : 'off') + (lRecording.file ? ', ' + String(lRecording.file) : '') +
        ', ' + String(lRecording.frames || 0) + ' frames' + (lRecording.error ? ' (' + String(lRecording.error) + ')' : '')
      : 'Recording: needs --record FILE.mp4';
    $('range-toggle').classList.toggle('on', !!aState.rangeFilter);
    const lLatency = aState.latency || {};
    $('latency-server').textContent = latencyText('Reception to display', lLatency.display) + '\n' +
      latencyText('Reception to paint', lLatency.present);
    const lMedian = median(page.latencies);
    $('latency-page').textContent = 'Arrival to paint (this page): ' +
      (lMedian === null ? 'no frames yet' : 'median ' + lMedian.toFixed(1) + ' ms') +
      ', ' + page.frames + ' frames drawn';
    if (page.histogram) {
      drawHistogram(aState.histogram);
    }
  }

  async function pollState() {
    try {
      const lAnswer = await call('GET', '/api/state');
      if (lAnswer.ok && lAnswer.body) {
        showState(lAnswer.body);
      }
    } catch (aError) {
      say('lxview does not answer');
    }
    setTimeout(pollState, kStatePeriodMs);
  }

  // ---- features ----

  function rangeText(aFeature) {
    const lParts = [];
    if (aFeature.min !== undefined && aFeature.max !== undefined) {
      lParts.push(String(aFeature.min) + ' to ' + String(aFeature.max));
    }
    if (aFeature.increment !== undefined && aFeature.increment !== 1) {
      lParts.push('step ' + String(aFeature.increment));
    }
    if (aFeature.unit) {
      lParts.push(String(aFeature.unit));
    }
    if (aFeature.maxLength !== undefined) {
      lParts.push('up to ' + String(aFeature.maxLength) + ' characters');
    }
    return lParts.join(', ');
  }

  function makeControl(aFeature, aRow) {
    const lType = aFeature.type;
    let lControl;
    if (lType === 'command') {
      lControl = element('button', '', 'Execute');
      lControl.type = 'button';
      lControl.addEventListener('click', () => write(aFeature.name, true, aRow));
    } else if (lType === 'enumeration') {
      lControl = document.createElement('select');
      for (const lEntry of aFeature.entries || []) {
        const lOption = element('option', '', lEntry.displayName || lEntry.name);
        lOption.value = String(lEntry.name);
        lControl.appendChild(lOption);
      }
      lControl.addEventListener('change', () => write(aFeature.name, lControl.value, aRow));
    } else if (lType === 'boolean') {
      lControl = document.createElement('input');
      lControl.type = 'checkbox';
      lControl.addEventListener('change', () => write(aFeature.name, lControl.checked, aRow));
    } else if (lType === 'integer' || lType === 'float' || lType === 'string') {
      lControl = document.createElement('input');
      lControl.type = lType === 'string' ? 'text' : 'text';
      lControl.inputMode = lType === 'string' ? 'text' : 'decimal';
      lControl.addEventListener('focus', () => { page.editing = aFeature.name; });
      lControl.addEventListener('blur', () => { page.editing = null; });
      lControl.addEventListener('keydown', (aEvent) => {
        if (aEvent.key === 'Enter') {
          write(aFeature.name, lControl.value, aRow);
        }
      });
      // Leaving a field writes what changed in it; an emptied field waits for a value.
      lControl.addEventListener('change', () => {
        if (lControl.value !== '' && lControl.value !== aRow.dataset.value) {
          write(aFeature.name, lControl.value, aRow);
        }
      });
    } else {
      lControl = element('span', 'value');
    }
    lControl.classList.add('control');
    lControl.dataset.feature = aFeature.name;
    return lControl;
  }

  function updateRow(aRow, aFeature) {
    const lControl = aRow.querySelector('.control');
    const lValue = aFeature.value === undefined ? '' : String(aFeature.value);
    // Only what the camera declares read-only is closed: a feature that is
    // not writable for now (locked while streaming) can still be tried,
    // and the camera's refusal shows beside it.
    const lWritable = aFeature.access !== 'ReadOnly' && aFeature.type !== 'register';
    if (lControl.tagName === 'SPAN') {
      lControl.textContent = lValue;
    } else if (lControl.type === 'checkbox') {
      lControl.checked = lValue === 'true';
      lControl.disabled = !lWritable;
    } else if (lControl.tagName === 'BUTTON') {
      lControl.disabled = !lWritable;
    } else if (page.editing !== aFeature.name) {
      lControl.value = lValue;
      lControl.disabled = !lWritable;
    }
    lControl.title = aFeature.writable ? '' : (lWritable ? 'not writable now' : 'read only');
    aRow.classList.toggle('locked', lWritable && !aFeature.writable);
    aRow.querySelector('.range').textContent = rangeText(aFeature);
    aRow.dataset.value = lValue;
  }

  function categoryFolder(aRoot, aFolders, aCategory) {
    const lPath = String(aCategory || '').split('\\').filter((aPart) => aPart.length > 0 && aPart !== 'Root');
    let lParent = aRoot;
    let lKey = '';
    for (const lPart of lPath) {
      lKey += '\\' + lPart;
      let lFolder = aFolders.get(lKey);
      if (!lFolder) {
        lFolder = document.createElement('details');
        lFolder.open = lPath.length < 2;
        lFolder.appendChild(element('summary', '', lPart));
        lParent.appendChild(lFolder);
        aFolders.set(lKey, lFolder);
      }
      lParent = lFolder;
    }
    return lParent;
  }

  function buildTree(aFeatures) {
    const lRoot = $('features');
    const lFolders = new Map();
    lRoot.replaceChildren();
    page.features.clear();
    for (const lFeature of aFeatures) {
      if (!lFeature.available) {
        continue;
      }
      const lRow = element('div', 'feature');
      lRow.dataset.name = String(lFeature.name);
      const lName = element('span', 'name', lFeature.displayName || lFeature.name);
      lName.title = String(lFeature.name) + (lFeature.description ? ': ' + String(lFeature.description) : '');
      lRow.appendChild(lName);
      lRow.appendChild(makeControl(lFeature, lRow));
      lRow.appendChild(element('span', 'range'));
      lRow.appendChild(element('span', 'error'));
      categoryFolder(lRoot, lFolders, lFeature.category).appendChild(lRow);
      page.features.set(lFeature.name, lRow);
      updateRow(lRow, lFeature);
    }
    applyFilter();
  }

  function applyFilter() {
    const lText = $('feature-filter').value.toLowerCase();
    for (const [lName, lRow] of page.features) {
      lRow.classList.toggle('hidden', lText.length > 0 && !String(lName).toLowerCase().includes(lText));
    }
  }

  async function refreshFeatures(aRebuild) {
    try {
      const lAnswer = await call('GET', '/api/features');
      if (lAnswer.ok && lAnswer.body && Array.isArray(lAnswer.body.features)) {
        const lList = lAnswer.body.features;
        const lShown = lList.filter((aFeature) => aFeature.available).map((aFeature) => aFeature.name);
        if (aRebuild || lShown.length !== page.features.size || lShown.some((aName) => !page.features.has(aName))) {
          buildTree(lList);
        } else {
          for (const lFeature of lList) {
            const lRow = page.features.get(lFeature.name);
            if (lRow) {
              updateRow(lRow, lFeature);
            }
          }
        }
      }
    } catch (aError) {
      say('the features could not be read');
    }
  }

  async function write(aName, aValue, aRow) {
    const lError = aRow.querySelector('.error');
    lError.textContent = '';
    // Only the answer to the latest write of a field speaks for it.
    const lWrite = (Number(aRow.dataset.writes) || 0) + 1;
    aRow.dataset.writes = String(lWrite);
    try {
      const lAnswer = await call('PUT', '/api/features/' + encodeURIComponent(aName), { value: aValue });
      if (Number(aRow.dataset.writes) !== lWrite) {
        return;
      }
      if (lAnswer.body && lAnswer.body.feature) {
        page.editing = null;
        updateRow(aRow, lAnswer.body.feature);
      }
      if (!lAnswer.ok) {
        // The camera's refusal, in its own words, beside the field.
        lError.textContent = (lAnswer.body && lAnswer.body.error) ? String(lAnswer.body.error) : 'refused (' + lAnswer.status + ')';
      }
    } catch (aError) {
      lError.textContent = 'lxview does not answer';
    }
    refreshFeatures(false);
  }

  // ---- controls and keys ----

  async function control(aBody) {
    try {
      const lAnswer = await call('POST', '/api/control', aBody);
      say(lAnswer.ok ? '' : (lAnswer.body && lAnswer.body.error ? String(lAnswer.body.error) : 'refused'));
      return lAnswer;
    } catch (aError) {
      say('lxview does not answer');
      return null;
    }
  }

  function snapshot(aFormat) {
    const lLink = document.createElement('a');
    lLink.href = '/api/snapshot?format=' + aFormat;
    lLink.download = '';
    document.body.appendChild(lLink);
    lLink.click();
    lLink.remove();
  }

  function togglePause() {
    page.paused = !page.paused;
    $('paused').hidden = !page.paused;
    $('pause').classList.toggle('on', page.paused);
  }

  function toggleOverlay() {
    page.overlay = !page.overlay;
    $('status-lines').classList.toggle('off', !page.overlay);
    $('chunk-overlay').classList.toggle('off', !page.overlay);
    $('overlay-toggle').classList.toggle('on', page.overlay);
  }

  function toggleHistogram() {
    page.histogram = !page.histogram;
    $('histogram-box').hidden = !page.histogram;
    $('histogram-toggle').classList.toggle('on', page.histogram);
    control({ action: 'histogram', on: page.histogram });
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      $('picture-area').requestFullscreen().catch(() => say('full screen is not allowed here'));
    }
  }

  $('start').addEventListener('click', () => control({ action: 'start' }));
  $('stop').addEventListener('click', () => control({ action: 'stop' }));
  $('pause').addEventListener('click', togglePause);
  $('snapshot-png').addEventListener('click', () => snapshot('png'));
  $('snapshot-tiff').addEventListener('click', () => snapshot('tiff'));
  $('record').addEventListener('click', () => control({ action: 'record', on: !page.recording }));
  $('histogram-toggle').addEventListener('click', toggleHistogram);
  $('overlay-toggle').addEventListener('click', toggleOverlay);
  $('range-toggle').addEventListener('click', () => control({ action: 'range-filter' }));
  $('fullscreen').addEventListener('click', toggleFullScreen);
  $('feature-filter').addEventListener('input', applyFilter);
  $('lossless').addEventListener('change', () => {
    if (page.socket && page.socket.readyState === WebSocket.OPEN) {
      page.socket.send(JSON.stringify({ format: $('lossless').checked ? 'png' : 'jpeg' }));
    }
  });
  $('overlay-toggle').classList.add('on');

  // The window's keys, where no field takes them.
  document.addEventListener('keydown', (aEvent) => {
    const lTag = aEvent.target && aEvent.target.tagName;
    if (lTag === 'INPUT' || lTag === 'SELECT' || lTag === 'TEXTAREA' || aEvent.ctrlKey || aEvent.metaKey || aEvent.altKey) {
      return;
    }
    const lActions = { ' ': togglePause, s: () => snapshot('png'), h: toggleHistogram, o: toggleOverlay,
      r: () => control({ action: 'range-filter' }), f: toggleFullScreen };
    const lAction = lActions[aEvent.key];
    if (lAction) {
      aEvent.preventDefault();
      lAction();
    }
  });

  connect();
  pollState();
  refreshFeatures(true);
  setInterval(() => refreshFeatures(false), kFeaturePeriodMs);
})();
