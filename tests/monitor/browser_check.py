#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Opens the status page in a headless chromium and reports what it sees.

browser_check.py URL          a run in the test's own window:
  seen-temp <temperature>   the page shows a temperature
  seen-change               the temperature changed and the stage became НАГРЕВ
  seen-question             the open question appeared, highlighted
browser_check.py URL phone    the real program, on a phone-sized screen:
  seen-run                  the run goes on: temperature, times in Russian with seconds
  seen-graph                the graph was drawn at the picture's width in device pixels,
                            and the whole run's graph below it at the same size
  seen-clean                the favicon is there and the browser logged no error
Prints one line per stage on stdout, which the test program waits for.
Exits 0 when all were seen, 1 with a reason on stderr otherwise.
"""
import re
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

URL = sys.argv[1]
MODE = sys.argv[2] if len(sys.argv) > 2 else "run"
WAIT = 60
# "13 декабря 2026 г., 20:25:01": the page's language and the seconds.
RUSSIAN_TIME = re.compile(r"^\d{1,2} [а-я]+ \d{4} г\., \d{2}:\d{2}:\d{2}$")


def say(line):
    print(line, flush=True)


def phone(driver):
    """The real program's page as a phone shows it."""
    text = lambda id_: driver.find_element(By.ID, id_).text.strip()
    wait = WebDriverWait(driver, WAIT, poll_frequency=0.2)
    driver.get(URL)

    wait.until(lambda d: text("running") == "идёт перегонка" and text("temp") not in ("", "—")
               and text("start") != "")
    # The program runs with --locale en_US; the page still speaks Russian.
    for id_ in ("start", "now"):
        if not RUSSIAN_TIME.match(text(id_)):
            raise RuntimeError("%s is not a Russian date with seconds: %r" % (id_, text(id_)))
    first_now = text("now")
    wait.until(lambda d: text("now") != first_now)
    if not re.match(r"^\d+:\d{2}:\d{2}$", text("elapsed")):
        raise RuntimeError("elapsed: %r" % text("elapsed"))
    say("seen-run " + text("now"))

    # The picture as wide as it stands, in device pixels.
    wait.until(lambda d: d.execute_script(
        "var i=document.getElementById('graph');return i.complete && i.naturalWidth>0;"))
    got = driver.execute_script("""
        var i=document.getElementById('graph');var u=new URL(i.src);
        return {w:+u.searchParams.get('w'),h:+u.searchParams.get('h'),d:+u.searchParams.get('d'),
                shown:i.getBoundingClientRect().width,natural:i.naturalWidth,naturalH:i.naturalHeight,
                ratio:window.devicePixelRatio,screen:window.innerWidth};""")
    if got["d"] != got["ratio"] or abs(got["w"] - got["shown"]) > 0.5 or got["w"] > got["screen"]:
        raise RuntimeError("the graph was asked at the wrong size: %r" % got)
    if abs(got["natural"] - got["w"] * got["d"]) > 1 or abs(got["naturalH"] - got["h"] * got["d"]) > 1:
        raise RuntimeError("the graph came at another size: %r" % got)
    # Below it the whole run, at the same size.
    wait.until(lambda d: d.execute_script(
        "var i=document.getElementById('graphRun');return i.complete && i.naturalWidth>0;"))
    run = driver.execute_script("""
        var i=document.getElementById('graphRun');var u=new URL(i.src);
        return {whole:u.searchParams.get('whole'),natural:i.naturalWidth,naturalH:i.naturalHeight};""")
    if run["whole"] != "1" or run["natural"] != got["natural"] or run["naturalH"] != got["naturalH"]:
        raise RuntimeError("the whole run's graph: %r against %r" % (run, got))
    say("seen-graph %dx%d@%s" % (got["w"], got["h"], got["d"]))

    icon = driver.execute_script(
        "var l=document.querySelector('link[rel=icon]');return l?l.href:'';")
    if not icon.startswith("data:image/svg+xml;base64,"):
        raise RuntimeError("no favicon in the page: %r" % icon[:60])
    served = driver.execute_async_script("""
        var done=arguments[arguments.length-1];
        fetch('/favicon.ico').then(function(r){return r.text().then(function(t){
            done([r.status,r.headers.get('content-type'),t.indexOf('<svg')>=0]);});})
        .catch(function(e){done([0,String(e),false]);});""")
    if served != [200, "image/svg+xml", True]:
        raise RuntimeError("/favicon.ico: %r" % served)
    errors = [e for e in driver.get_log("browser") if e.get("level") in ("SEVERE", "WARNING")]
    if errors:
        raise RuntimeError("the browser logged: %r" % errors)
    say("seen-clean")
    return 0


def main():
    profile = tempfile.TemporaryDirectory(prefix="alembix-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=412,915",
                 "--user-data-dir=" + profile.name):
        options.add_argument(flag)
    if MODE == "phone":
        # A phone's screen: its pixels are 2.5 to a CSS pixel.
        options.add_argument("--force-device-scale-factor=2.5")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        if MODE == "phone":
            return phone(driver)
        driver.get(URL)
        text = lambda id_: driver.find_element(By.ID, id_).text.strip()
        wait = WebDriverWait(driver, WAIT, poll_frequency=0.2)

        wait.until(lambda d: text("temp") not in ("", "—") and text("stage") != "")
        first_temp = text("temp")
        if driver.find_element(By.ID, "question").is_displayed():
            raise RuntimeError("a question is shown before one was asked")
        say("seen-temp " + first_temp)

        wait.until(lambda d: text("temp") not in ("", "—", first_temp) and text("stage") == "НАГРЕВ")
        say("seen-change " + text("temp"))

        wait.until(lambda d: d.find_element(By.ID, "question").is_displayed()
                   and text("questionText") == "Включил режим ректификация?")
        box = driver.find_element(By.ID, "question")
        if "q" not in (box.get_attribute("class") or ""):
            raise RuntimeError("the question is not highlighted")
        # The graph is a picture the program drew.
        ok = driver.execute_script(
            "var i=document.getElementById('graph');return i.complete && i.naturalWidth>0;")
        if not ok:
            raise RuntimeError("the graph did not load")
        if len(driver.find_element(By.ID, "log").text.splitlines()) == 0:
            raise RuntimeError("no log lines")
        say("seen-question")

        # Answered: the highlight goes.
        wait.until(lambda d: not d.find_element(By.ID, "question").is_displayed())
        say("seen-answered")
        return 0
    except Exception as e:  # reported to the test, which fails with it
        print("browser: %s: %s" % (type(e).__name__, e), file=sys.stderr, flush=True)
        for id_ in ("conn", "question", "questionText", "stage", "temp", "running", "start", "now", "elapsed"):
            try:
                e = driver.find_element(By.ID, id_)
                print("%s displayed=%s text=%r" % (id_, e.is_displayed(), e.text), file=sys.stderr, flush=True)
            except Exception as inner:
                print("%s: %s" % (id_, inner), file=sys.stderr, flush=True)
        return 1
    finally:
        driver.quit()
        profile.cleanup()


sys.exit(main())
