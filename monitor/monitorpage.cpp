// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "monitor/monitorpage.h"

#include <QFile>
#include <QLocale>

namespace
{
const char *const kStyle = R"(
body{font-family:sans-serif;margin:0;padding:8px;max-width:480px;margin:auto;background:#f4f4f4;color:#111}
h1{font-size:1.1em;margin:4px 0}
.temp{font-size:4.5em;font-weight:bold;text-align:center;background:#f0f;color:#fff;border-radius:8px;margin:6px 0}
.stage{font-size:1.6em;text-align:center;font-weight:bold}
.q{background:#ffd400;color:#000;font-size:1.3em;font-weight:bold;padding:10px;border:3px solid #c00;border-radius:8px}
.fail{background:#c00;color:#fff;font-weight:bold;padding:8px;border-radius:8px}
table{width:100%;border-collapse:collapse}td{padding:2px 4px;border-bottom:1px solid #ddd}
td.v{text-align:right;font-weight:bold}
img{display:block;width:100%;height:auto;background:#fff}
.log{font-family:monospace;font-size:.75em;white-space:pre-wrap;background:#fff;padding:4px}
[hidden]{display:none}
)";

// Every value goes in through textContent: no markup from the run.
const char *const kScript = R"(
(function(){
var tok=new URLSearchParams(location.search).get('t');
var q=tok?('?t='+encodeURIComponent(tok)):'';
var lastTick=-1;
function set(id,v){var e=document.getElementById(id);if(e)e.textContent=(v===null||v===undefined)?'':v;}
function rows(id,list,cells){var t=document.getElementById(id);while(t.firstChild)t.removeChild(t.firstChild);
list.forEach(function(it){var tr=document.createElement('tr');cells(it).forEach(function(c,i){var td=document.createElement('td');
td.textContent=c;if(i===cells(it).length-1)td.className='v';tr.appendChild(td);});t.appendChild(tr);});}
// The program's wall clock, in the page's language: the ISO text's own
// date and time read as UTC and written as UTC, so no zone shifts them.
var lang=document.documentElement.lang;
function when(iso){if(!iso)return '';var d=new Date(iso.slice(0,19)+'Z');if(isNaN(d))return '';
return d.toLocaleDateString(lang,{day:'numeric',month:'long',year:'numeric',timeZone:'UTC'})+', '+
d.toLocaleTimeString(lang,{hour:'2-digit',minute:'2-digit',second:'2-digit',hour12:false,timeZone:'UTC'});}
// The graphs drawn at the width they are shown at, in device pixels: the
// window's span, and below it the whole run since «start».
var drawn='';
function graph(tick){var img=document.getElementById('graph');
var w=Math.round(img.getBoundingClientRect().width);var h=Math.round(Math.min(w*0.6,window.innerHeight*0.7));
var d=Math.min(3,Math.max(1,Math.round((window.devicePixelRatio||1)*4)/4));
var key=tick+'/'+w+'/'+h+'/'+d;if(key===drawn||w<1)return;drawn=key;lastTick=tick;
var src='/graph.png?w='+w+'&h='+h+'&d='+d+(tok?'&t='+encodeURIComponent(tok):'')+'&n='+tick;
img.src=src;document.getElementById('graphRun').src=src+'&whole=1';}
window.addEventListener('resize',function(){if(lastTick>=0)graph(lastTick);});
function show(s){
set('temp',s.boilerTemp||'—');set('stage',s.stage);
set('heaterSteps',s.heater.steps);set('heaterPower',s.heater.power);
set('heaters',(s.heater.heater1On?'тен 1 включён':'тен 1 выключен')+', '+(s.heater.heater2On?'тен 2 включён':'тен 2 выключен'));
set('takeoffMode',s.takeoff.mode);set('takeoffSteps',s.takeoff.steps);set('takeoffWidth',s.takeoff.widthMs);
set('start',when(s.times.startIso));set('now',when(s.times.nowIso));set('elapsed',s.times.elapsed);set('end',when(s.times.endIso));
rows('estimates',s.estimates,function(e){return [e.label,e.value];});
rows('devices',s.devices,function(d){return [d.name,d.rom,d.temperature];});
var qe=document.getElementById('question');qe.hidden=!s.question;set('questionText',s.question);
var fe=document.getElementById('failure');fe.hidden=!s.failure;set('failure',s.failure);
set('log',s.log.join('\n'));set('running',s.running?'идёт перегонка':'перегонка не идёт');
graph(s.tick);
document.getElementById('conn').hidden=true;}
function poll(){fetch('/api/state'+q,{cache:'no-store'}).then(function(r){if(!r.ok)throw r.status;return r.json();})
.then(show).catch(function(){document.getElementById('conn').hidden=false;}).finally(function(){setTimeout(poll,POLL);});}
poll();})();
)";

QString row(const QString &label, const QString &id, const QString &value)
{
    return QStringLiteral("<tr><td>%1</td><td class=\"v\" id=\"%2\">%3</td></tr>\n")
        .arg(MonitorPage::escape(label), id, MonitorPage::escape(value));
}
} // namespace

QByteArray MonitorPage::icon()
{
    static const QByteArray svg = [] {
        QFile f(QStringLiteral(":/monitor/alembix.svg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    return svg;
}

QString MonitorPage::dateTime(const QDateTime &t)
{
    if (!t.isValid())
        return {};
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    return ru.toString(t.date(), QStringLiteral("d MMMM yyyy 'г.'")) + QStringLiteral(", ") +
           ru.toString(t.time(), QStringLiteral("HH:mm:ss"));
}

QString MonitorPage::escape(const QString &text)
{
    QString out = text.toHtmlEscaped();
    out.replace(u'\'', QStringLiteral("&#39;"));
    return out;
}

QByteArray MonitorPage::html(const MonitorSnapshot &s, const QByteArray &scriptNonce, int pollMs)
{
    QString estimates;
    for (const auto &f : s.estimates)
        estimates += QStringLiteral("<tr><td>%1</td><td class=\"v\">%2</td></tr>")
                         .arg(escape(f.label), escape(f.value));
    QString devices;
    for (const auto &d : s.devices)
        devices += QStringLiteral("<tr><td>%1</td><td>%2</td><td class=\"v\">%3</td></tr>")
                       .arg(escape(d.name), escape(d.rom), escape(d.temperature));

    QString page;
    page += QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                           "<meta name=\"referrer\" content=\"no-referrer\">\n"
                           "<title>Alembix — наблюдение</title>\n");
    page += QStringLiteral(
                "<link rel=\"icon\" type=\"image/svg+xml\" href=\"data:image/svg+xml;base64,%1\">\n<style>")
                .arg(QString::fromLatin1(icon().toBase64()));
    page += QString::fromUtf8(kStyle);
    page += QStringLiteral("</style></head><body>\n<h1>Alembix — <span id=\"running\">%1</span></h1>\n")
                .arg(s.running ? QStringLiteral("идёт перегонка") : QStringLiteral("перегонка не идёт"));
    page += QStringLiteral("<div id=\"conn\" class=\"fail\" hidden>Нет связи с программой</div>\n");
    page += QStringLiteral("<div id=\"question\" class=\"q\"%1>Вопрос ждёт ответа: <span "
                           "id=\"questionText\">%2</span></div>\n")
                .arg(s.question.isEmpty() ? QStringLiteral(" hidden") : QString(), escape(s.question));
    page += QStringLiteral("<div id=\"failure\" class=\"fail\"%1>%2</div>\n")
                .arg(s.failure.isEmpty() ? QStringLiteral(" hidden") : QString(), escape(s.failure));
    page += QStringLiteral("<div class=\"temp\" id=\"temp\" title=\"терм.1_кег\">%1</div>\n")
                .arg(s.boilerTemp.isEmpty() ? QStringLiteral("—") : escape(s.boilerTemp));
    page += QStringLiteral("<div class=\"stage\" id=\"stage\">%1</div>\n").arg(escape(s.stage));
    page += QStringLiteral("<table>\n");
    page += row(QStringLiteral("Шаги тена"), QStringLiteral("heaterSteps"), s.heaterSteps);
    page += row(QStringLiteral("Нагреватель"), QStringLiteral("heaterPower"), s.heaterPower);
    page += row(QStringLiteral("Тены"), QStringLiteral("heaters"),
                QStringLiteral("%1, %2").arg(
                    s.heater1On ? QStringLiteral("тен 1 включён") : QStringLiteral("тен 1 выключен"),
                    s.heater2On ? QStringLiteral("тен 2 включён") : QStringLiteral("тен 2 выключен")));
    page += row(QStringLiteral("Отбор"), QStringLiteral("takeoffMode"), s.takeoffMode);
    page += row(QStringLiteral("Шаги отбора"), QStringLiteral("takeoffSteps"), s.takeoffSteps);
    page += row(QStringLiteral("Ширина импульса, мс"), QStringLiteral("takeoffWidth"), s.takeoffWidth);
    page += row(QStringLiteral("Время начала"), QStringLiteral("start"), dateTime(s.startAt));
    page += row(QStringLiteral("Сейчас"), QStringLiteral("now"), dateTime(s.nowAt));
    page += row(QStringLiteral("Прошло"), QStringLiteral("elapsed"), s.elapsed);
    page += row(QStringLiteral("Время окончания"), QStringLiteral("end"), dateTime(s.endAt));
    page += QStringLiteral("</table>\n<h1>Оценка</h1>\n<table id=\"estimates\">%1</table>\n").arg(estimates);
    page += QStringLiteral("<h1>Термометры</h1>\n<table id=\"devices\">%1</table>\n").arg(devices);
    page += QStringLiteral("<h1>График</h1>\n<img id=\"graph\" alt=\"график перегонки\">\n");
    page += QStringLiteral("<h1>Вся перегонка</h1>\n<img id=\"graphRun\" alt=\"график всей перегонки\">\n");
    page += QStringLiteral("<h1>Журнал</h1>\n<div class=\"log\" id=\"log\">%1</div>\n")
                .arg(escape(s.log.join(u'\n')));
    page +=
        QStringLiteral("<script nonce=\"%1\">var POLL=%2;").arg(QString::fromLatin1(scriptNonce)).arg(pollMs);
    page += QString::fromUtf8(kScript);
    page += QStringLiteral("</script>\n</body></html>\n");
    return page.toUtf8();
}
