#!/usr/bin/python3
"""lxview --serve in a real browser: headless Chromium through chromedriver.

Runs inside a private network namespace (ctest starts it under `unshare -n`):
the loopback is brought up here and every connection goes to 127.0.0.1.

    ServeBrowserTest.py --lxview PATH [unittest arguments]
    ServeBrowserTest.py --lxview PATH --measure-latency SECONDS
"""

import argparse
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

LXVIEW = None
HOSTILE = '<img src=x onerror=alert(1)>'
# Generous limits: the machine running the tests may be busy.
START_TIMEOUT = 60
WAIT_TIMEOUT = 60


def find_chromium():
    for name in (os.environ.get('LX_CHROMIUM', ''), 'chromium', 'chromium-browser', 'google-chrome'):
        if name and shutil.which(name):
            return shutil.which(name)
    raise unittest.SkipTest('no chromium on PATH (Debian package chromium)')


def bring_up_loopback():
    subprocess.run(['ip', 'link', 'set', 'lo', 'up'], check=True)


def wait_until(condition, what, timeout=WAIT_TIMEOUT, period=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError('timed out waiting for ' + what)
        time.sleep(period)


class LxView:
    """An lxview --serve run; its output is read on a thread of its own."""

    def __init__(self, *arguments, serve='127.0.0.1:0'):
        self.lines = []
        self.process = subprocess.Popen([LXVIEW, '--serve', serve] + list(arguments), stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL,
                                        stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        line = wait_until(lambda: next((l for l in self.lines if 'serving on' in l), None), 'lxview to serve',
                          START_TIMEOUT)
        match = re.search(r'http://127\.0\.0\.1:(\d+)/(\?token=([A-Za-z0-9_-]+))?', line)
        if not match:
            self.stop()
            raise AssertionError('no address in: ' + line)
        self.port = int(match.group(1))
        self.token = match.group(3)
        self.base = 'http://127.0.0.1:%d' % self.port

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip('\n'))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(2)
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(10)
        self.process.stdout.close()
        return self.process.returncode

    def get(self, path, headers=None):
        request = urllib.request.Request(self.base + path, headers=headers or {})
        try:
            with urllib.request.urlopen(request, timeout=30) as response:
                return response.status, response.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def state(self):
        status, body = self.get('/api/state')
        return json.loads(body) if status == 200 else None

    def stats(self):
        status, body = self.get('/api/stats')
        return json.loads(body) if status == 200 else None

    def rss_kib(self):
        with open('/proc/%d/status' % self.process.pid) as status:
            for line in status:
                if line.startswith('VmRSS:'):
                    return int(line.split()[1])
        return 0


class Browser:
    """One headless Chromium with a profile and a download folder of its own."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix='lxview-browser-')
        self.downloads = os.path.join(self.folder, 'downloads')
        os.mkdir(self.downloads)
        options = webdriver.ChromeOptions()
        options.binary_location = find_chromium()
        for argument in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                         '--disable-background-networking', '--disable-component-update', '--disable-sync',
                         '--disable-dev-shm-usage', '--window-size=1280,900',
                         '--user-data-dir=' + os.path.join(self.folder, 'profile')):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        options.add_experimental_option('prefs', {'download.default_directory': self.downloads,
                                                  'download.prompt_for_download': False})
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        service = Service(shutil.which('chromedriver') or '/usr/bin/chromedriver')
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_page_load_timeout(WAIT_TIMEOUT)

    def open(self, run, query=''):
        self.driver.get(run.base + '/' + query)
        wait_until(lambda: self.frame() > 0, 'the first picture')

    def script(self, code, *arguments):
        return self.driver.execute_script(code, *arguments)

    def frame(self):
        return int(self.script('return window.lxview ? window.lxview.lastNumber : 0') or 0)

    def frames(self):
        return int(self.script('return window.lxview ? window.lxview.frames : 0') or 0)

    def size(self):
        return tuple(self.script('const c = document.getElementById("picture"); return [c.width, c.height];'))

    def pixels(self, points):
        return self.script(
            'const c = document.getElementById("picture").getContext("2d");'
            'return arguments[0].map(([x, y]) => Array.from(c.getImageData(x, y, 1, 1).data));', points)

    def errors(self):
        return [entry for entry in self.driver.get_log('browser') if entry['level'] == 'SEVERE']

    def feature_row(self, name):
        """The feature's row in the tree, None while the tree does not have it."""
        rows = self.driver.find_elements(By.CSS_SELECTOR, '.feature[data-name="%s"]' % name)
        return rows[0] if rows else None

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.folder, ignore_errors=True)


def png_size(data):
    """Width, height, bit depth of a PNG file, after checking its signature and IHDR."""
    if data[:8] != b'\x89PNG\r\n\x1a\n' or data[12:16] != b'IHDR':
        raise AssertionError('not a PNG file')
    width, height, depth = struct.unpack('>IIB', data[16:25])
    return width, height, depth


class ServeTest(unittest.TestCase):

    def setUp(self):
        self.runs = []
        self.browsers = []

    def tearDown(self):
        for browser in self.browsers:
            browser.close()
        for run in self.runs:
            run.stop()

    def start(self, *arguments, **keywords):
        run = LxView(*arguments, **keywords)
        self.runs.append(run)
        return run

    def browser(self):
        browser = Browser()
        self.browsers.append(browser)
        return browser

    def finish(self, run):
        """Stops the run; it must end cleanly with every buffer back."""
        status = run.stop()
        self.runs.remove(run)
        text = '\n'.join(run.lines)
        self.assertEqual(status, 0, text[-3000:])
        self.assertRegex(text, r'all \d+ buffers back in the pipeline; device unlocked')
        return text

    def test_live_picture_matches_the_pattern_without_console_errors(self):
        run = self.start('--pattern', 'GreyHorizontalRamp')
        browser = self.browser()
        browser.open(run)
        self.assertEqual(browser.size(), (640, 480))
        first = browser.frame()
        wait_until(lambda: browser.frame() > first + 5, 'the picture to change')
        # The ramp: the level is the column. JPEG keeps it within a few levels away from the wrap at 256.
        points = [[x, y] for x in (16, 100, 200, 300, 400, 500) for y in (20, 240, 460)]
        for (x, y), pixel in zip(points, browser.pixels(points)):
            for channel in pixel[:3]:
                self.assertLessEqual(abs(channel - (x & 0xFF)), 6, (x, y, pixel))
        # Lossless pictures (PNG) give the pattern exactly.
        browser.driver.find_element(By.ID, 'lossless').click()
        shown = browser.frame()
        wait_until(lambda: browser.frame() > shown + 3, 'lossless pictures')
        for (x, y), pixel in zip(points, browser.pixels(points)):
            self.assertEqual(pixel, [x & 0xFF, x & 0xFF, x & 0xFF, 255], (x, y))
        self.assertEqual(browser.errors(), [])
        self.finish(run)

    def test_moving_picture_and_statistics_update(self):
        run = self.start()
        browser = self.browser()
        browser.open(run)
        points = [[x, 100] for x in range(0, 640, 40)]
        before = browser.pixels(points)
        lines = wait_until(lambda: browser.driver.find_element(By.ID, 'stats-lines').text, 'the status lines')
        self.assertIn('Display:', lines)
        wait_until(lambda: browser.pixels(points) != before, 'the moving pattern to move')
        wait_until(lambda: browser.driver.find_element(By.ID, 'stats-lines').text != lines, 'the statistics to change')
        stats = wait_until(run.stats, '/api/stats')
        self.assertEqual(stats['type'], 'status')
        self.assertGreater(stats['display']['shown'], 0)
        # The page reports the latency from reception to its paint.
        wait_until(lambda: (run.state() or {}).get('latency', {}).get('present', {}).get('count', 0) > 10,
                   'paint latency samples')
        self.assertIn('Reception to paint: median', browser.driver.find_element(By.ID, 'latency-server').text)
        self.assertEqual(browser.errors(), [])
        self.finish(run)

    def test_histogram_label_and_headings_read_in_normal_case(self):
        run = self.start('--pattern', 'GreyHorizontalRamp')
        browser = self.browser()
        browser.open(run)
        browser.driver.find_element(By.ID, 'histogram-toggle').click()

        def analysed_label():
            text = browser.driver.find_element(By.ID, 'histogram-label').text
            return text if 'bins' in text else None

        label = wait_until(analysed_label, 'the histogram label of an analysed frame')
        # WebDriver gives the text as shown, after the style's text-transform.
        self.assertRegex(label, r'^Histogram: analysis, \d+ bins, mean \d+\.\d\d$')
        self.assertEqual([heading.text for heading in browser.driver.find_elements(By.TAG_NAME, 'h2')],
                         ['Statistics', 'Features'])
        self.assertEqual(browser.errors(), [])
        self.finish(run)

    def test_width_edit_and_refused_write(self):
        run = self.start()
        browser = self.browser()
        browser.open(run)
        wait_until(lambda: browser.feature_row('Width'), 'the feature tree')
        # While the camera streams, it refuses a new width, in its own words.
        row = browser.feature_row('Width')
        field = row.find_element(By.CSS_SELECTOR, '.control')
        field.clear()
        field.send_keys('320', Keys.ENTER)
        error = wait_until(lambda: browser.feature_row('Width').find_element(By.CSS_SELECTOR, '.error').text,
                           'the refusal')
        self.assertIn('not writable', error)
        self.assertEqual(browser.size(), (640, 480))
        # Stopped, it takes it, and the picture follows.
        browser.driver.find_element(By.ID, 'stop').click()
        wait_until(lambda: (run.state() or {}).get('acquisition') == 'stopped', 'acquisition to stop')
        wait_until(lambda: 'locked' not in browser.feature_row('Width').get_attribute('class'),
                   'Width to become writable')
        field = browser.feature_row('Width').find_element(By.CSS_SELECTOR, '.control')
        field.clear()
        field.send_keys('320', Keys.ENTER)
        wait_until(lambda: browser.feature_row('Width').get_attribute('data-value') == '320', 'the new width')
        self.assertEqual(browser.feature_row('Width').find_element(By.CSS_SELECTOR, '.error').text, '')
        browser.driver.find_element(By.ID, 'start').click()
        wait_until(lambda: browser.size() == (320, 480), 'a 320-pixel-wide picture')
        # The browser logs the refused write's answer (409), and nothing else.
        errors = browser.errors()
        self.assertTrue(all('/api/features/Width' in entry['message'] and '409' in entry['message']
                            for entry in errors), errors)
        self.finish(run)

    def test_snapshot_download_is_a_png_of_the_frame_size(self):
        run = self.start('--width', '500', '--height', '300', '--pixel-format', 'Mono16')
        browser = self.browser()
        browser.open(run)
        browser.driver.find_element(By.TAG_NAME, 'body').send_keys('s')
        path = wait_until(lambda: next((os.path.join(browser.downloads, name) for name in os.listdir(browser.downloads)
                                        if name.endswith('.png')), None), 'the snapshot download')
        with open(path, 'rb') as snapshot:
            width, height, depth = png_size(snapshot.read())
        # As delivered: the 16 bits are kept.
        self.assertEqual((width, height, depth), (500, 300, 16))
        self.finish(run)

    def test_hostile_feature_value_shows_as_text(self):
        run = self.start('--set', 'DeviceUserID=' + HOSTILE)
        browser = self.browser()
        browser.open(run)
        row = wait_until(lambda: browser.feature_row('DeviceUserID'), 'the feature tree')
        wait_until(lambda: row.get_attribute('data-value') == HOSTILE, 'the hostile value in the tree')
        self.assertEqual(row.find_element(By.CSS_SELECTOR, '.control').get_attribute('value'), HOSTILE)
        self.assertEqual(browser.script('return document.querySelectorAll("img").length'), 0)
        with self.assertRaises(NoAlertPresentException):
            browser.driver.switch_to.alert.text
        self.assertEqual(browser.errors(), [])
        self.finish(run)

    def test_every_address_needs_the_token(self):
        run = self.start(serve='0.0.0.0:0')
        self.assertIsNotNone(run.token, 'no token printed')
        for path in ('/', '/api/stats', '/api/features', '/metrics', '/app.js'):
            self.assertEqual(run.get(path)[0], 401, path)
            self.assertEqual(run.get(path, {'Authorization': 'Bearer wrong-token-0123456789'})[0], 401, path)
        wait_until(lambda: run.get('/api/stats', {'Authorization': 'Bearer ' + run.token})[0] == 200, 'stats')
        status, metrics = run.get('/metrics', {'Authorization': 'Bearer ' + run.token})
        self.assertEqual(status, 200)
        self.assertIn(b'lxview_display_fps{camera="virtual"}', metrics)
        browser = self.browser()
        browser.open(run, '?token=' + run.token)
        self.assertEqual(browser.errors(), [])
        self.finish(run)

    def test_eight_browsers_keep_the_display_rate_and_the_pool(self):
        run = self.start()
        wait_until(lambda: (run.stats() or {}).get('display', {}).get('fps', 0) > 0, 'the display rate')
        alone = run.stats()['display']['fps']
        browsers = [self.browser() for _ in range(8)]
        for browser in browsers:
            browser.open(run)
        counts = [browser.frames() for browser in browsers]
        started = time.monotonic()
        time.sleep(5)
        elapsed = time.monotonic() - started
        rates = [(browser.frames() - count) / elapsed for browser, count in zip(browsers, counts)]
        stats = run.stats()
        # The display thread keeps its rate with eight viewers, and each viewer sees a good share of it.
        self.assertGreaterEqual(stats['display']['fps'], 0.75 * alone, stats)
        for rate in rates:
            self.assertGreaterEqual(rate, alone / 4, rates)
        self.assertEqual(stats['warnings']['pipelinedropped'], 0)
        self.assertEqual(run.state()['served']['viewers'], 8)
        for browser in browsers:
            self.assertEqual(browser.errors(), [])
        self.finish(run)

    def test_viewer_that_stops_reading_does_not_grow_memory(self):
        run = self.start('--width', '1920', '--height', '1080', '--pattern', 'PseudoRandom')
        # A viewer that opens the WebSocket and never reads again.
        stalled = socket.create_connection(('127.0.0.1', run.port))
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stalled.sendall(('GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: http://127.0.0.1:%d\r\n'
                         'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n'
                         'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n' % (run.port, run.port)).encode())
        self.assertIn(b'101', stalled.recv(12))
        browser = self.browser()
        browser.open(run)
        time.sleep(3)
        before = run.rss_kib()
        frames = browser.frames()
        time.sleep(10)
        after = run.rss_kib()
        # Ten seconds of noisy 1080p pictures would be hundreds of MB if they queued for the stalled viewer
        # (some 300 pictures of 0.5 to 2 MB each). The bound leaves room for what a sanitizer's allocator keeps
        # of the 8 MB frame copies it has already freed.
        self.assertLess(after - before, 100 * 1024, (before, after))
        self.assertGreater(browser.frames() - frames, 30, 'the other viewer was held up')
        stalled.close()
        self.finish(run)

    def test_fake_gige_vision_camera(self):
        camera_program = shutil.which('arv-fake-gv-camera-0.8')
        if not camera_program:
            self.skipTest('no arv-fake-gv-camera-0.8 (Debian package aravis-tools)')
        camera = subprocess.Popen([camera_program, '-i', '127.0.0.1'], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            time.sleep(1)
            run = self.start('--device', '127.0.0.1')
            browser = self.browser()
            browser.open(run)
            first = browser.frame()
            wait_until(lambda: browser.frame() > first + 3, 'the fake camera\'s pictures')
            wait_until(lambda: browser.feature_row('Width'), 'the fake camera\'s features')
            self.assertGreater(browser.size()[0], 0)
            self.assertEqual(browser.errors(), [])
            self.finish(run)
        finally:
            camera.terminate()
            camera.wait(30)


def measure_latency(seconds):
    """Reception to paint on loopback, as the page reports it; prints the figures."""
    run = LxView('--width', '1920', '--height', '1080')
    browser = Browser()
    try:
        browser.open(run)
        time.sleep(seconds)
        state = run.state()
        page_median = browser.script('const v = window.lxview.latencies.slice().sort((a, b) => a - b);'
                                     'return v.length ? v[Math.floor(v.length / 2)] : null;')
        print(json.dumps({'present': state['latency']['present'], 'display': state['latency']['display'],
                          'pagearrivaltopaintmedianms': page_median, 'served': state['served'],
                          'loadavg': os.getloadavg()}, indent=1))
    finally:
        browser.close()
        run.stop()


def main():
    global LXVIEW
    parser = argparse.ArgumentParser()
    parser.add_argument('--lxview', required=True)
    parser.add_argument('--measure-latency', type=float)
    arguments, rest = parser.parse_known_args()
    LXVIEW = os.path.abspath(arguments.lxview)
    bring_up_loopback()
    if arguments.measure_latency:
        measure_latency(arguments.measure_latency)
        return
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
