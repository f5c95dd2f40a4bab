#!/usr/bin/env bash
# Builds the launcher and the stand-ins, publishes a small demo release on a local stand-in
# service and starts the launcher in a fresh installation folder (demo/install), so every run
# shows a real update. Without a display it runs under Xvfb, saves screenshots in demo/ (with
# xdotool also of a sign-in, the game and the launcher after it) and stops; with one, closing the
# launcher stops the service.
#
# --gpu-warning also plants a game log whose graphics driver could not give the game OpenGL, so
# the launcher warns about the driver before its window opens (under Xvfb the warning is saved
# as demo/screenshot-gpu-warning.png and closed).
set -euo pipefail
gpu_warning=0
for arg in "$@"; do
    case $arg in
    --gpu-warning) gpu_warning=1 ;;
    *)
        echo "usage: tools/run-demo.sh [--gpu-warning]" >&2
        exit 2
        ;;
    esac
done
cd "$(dirname "$0")/.."
root=$PWD
demo=$root/demo

tools/install-deps.sh --demo
cmake --preset default
cmake --build build -j"$(nproc)" --target pebblecrest-launcher pebblecrest-devservice \
    pebblecrest-standin-game pebblecrest-artgen

launcher=$root/build/app/pebblecrest-launcher
service_bin=$root/build/tools/devservice/pebblecrest-devservice
game=$root/build/tools/standin-game/pebblecrest-standin-game
for f in "$launcher" "$service_bin" "$game"; do
    [ -x "$f" ] || { echo "run-demo.sh: $f was not built" >&2; exit 1; }
done

service_pid=""
xvfb_pid=""
launcher_pid=""
cleanup() {
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT

# Deterministic bytes: AES-CTR under a fixed key is a cheap, repeatable stream.
stream() { # stream <seed> <bytes>
    # openssl ends on SIGPIPE once head has enough, which pipefail would take for a failure.
    { openssl enc -aes-128-ctr -nosalt -K "$(printf '%032x' "$1")" -iv 0 </dev/zero 2>/dev/null ||
        true; } | head -c "$2"
}

echo "Creating the demo release"
rm -rf "$demo/release" "$demo/scenario" "$demo/install" "$demo"/screenshot*.png
mkdir -p "$demo/release/bin" "$demo/release/data/maps" "$demo/release/localization" \
    "$demo/scenario/pictures" "$demo/install"
cp "$game" "$demo/release/pebblecrest.exe"
stream 1 $((12 * 1024 * 1024)) >"$demo/release/data/world.pak"
stream 2 300000 >"$demo/release/data/maps/harbour.map"
stream 3 150000 >"$demo/release/bin/client.dll"
stream 4 140000 >"$demo/release/bin/client_x86.dll"
stream 5 50000 >"$demo/release/bin/libgame-linux.so"
printf 'welcome = Welcome to Pebblecrest!\nplay = Play\n' >"$demo/release/localization/en.txt"
printf 'welcome = Willkommen in Pebblecrest!\nplay = Spielen\n' >"$demo/release/localization/de.txt"

echo "Drawing the news pictures"
"$root/build/tools/artgen/pebblecrest-artgen" --news-pictures "$demo/scenario/pictures" >/dev/null

upload_key=$(printf 'demo-upload-key_%s' "$(stream 6 64 | sha256sum | cut -c1-48)")
cat >"$demo/scenario/scenario.json" <<JSON
{
    "accounts": [
        {"username": "demo", "password": "demo", "token": "demo-session-token",
         "gameserver": "127.0.0.1:7777"},
        {"username": "twostep", "password": "demo", "twostepCode": "123456",
         "token": "twostep-session-token", "gameserver": "127.0.0.1:7778"}
    ],
    "news": [
        {"title": "Version 2.0.1 is out", "image": "pictures/release.png",
         "short_text": "A new launcher, faster updates and a brand-new harbour map."},
        {"title": "Harbour Festival", "image": "pictures/event.png",
         "full_text": "<p>Join the <b>Harbour Festival</b> all week: races, fireworks and rare pebbles.</p>"},
        {"title": "Scheduled maintenance", "image": "pictures/maintenance.png",
         "short_text": "The servers rest on Tuesday from 06:00 to 08:00 UTC."},
        {"title": "Community spotlight", "image": "pictures/community.png",
         "short_text": "Show us your finest pebble towers on the forum."}
    ],
    "uploadKey": "$upload_key",
    "release": {
        "folder": "../release",
        "launcherVersion": "2.0.1",
        "removedFiles": ["data/old.pak"],
        "distributions": {"bin/libgame-linux.so": ["linux"]},
        "x86": ["bin/client.dll"]
    },
    "faults": {
        "/release/data/world.pak": {"kind": "trickle", "bytes": 131072, "delayMs": 40}
    }
}
JSON

echo "Starting the stand-in service"
# The service writes the fresh installation's launcher.ini once it listens: its own addresses,
# the scenario's upload key and new key material for the saved credentials.
"$service_bin" --scenario "$demo/scenario/scenario.json" --http --print-port \
    --launcher-ini "$demo/install/launcher.ini" >"$demo/devservice.port" &
service_pid=$!
for _ in $(seq 50); do
    [ -s "$demo/devservice.port" ] && break
    kill -0 "$service_pid" 2>/dev/null || { echo "run-demo.sh: the service did not start" >&2; exit 1; }
    sleep 0.1
done
port=$(cat "$demo/devservice.port")
base="http://127.0.0.1:$port"
echo "Service: $base"

# The rest of the installation: a file the release removed and a crash log for the log upload.
mkdir -p "$demo/install/data" "$demo/install/user/logs"
echo "obsolete" >"$demo/install/data/old.pak"
cat >"$demo/install/user/logs/pebblecrest-0.log" <<'LOG'
Pebblecrest 2.0.1 Session: 3f2a-demo-0001
Traceback (most recent call last):
  File "harbour.py", line 42, in sail
ValueError: the pebble sank
LOG
if [ "$gpu_warning" = 1 ]; then
    cat >"$demo/install/user/logs/pebblecrest-gl-0.log" <<'LOG'
Pebblecrest 2.0.1 Session: 3f2a-demo-0002
:display:gsg:glgsg(error): The application requested hardware acceleration, but your OpenGL
:display:gsg:glgsg(error): implementation does not provide it.
LOG
fi

# Signs in as the two-step account on the virtual display, answers the code prompt, and takes
# pictures of the game window and of the launcher after the game has closed itself. Without a
# window manager the keys go to the window under the pointer.
sign_in() {
    local launcher_window prompt game
    find_window() { timeout 30 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1; }
    launcher_window=$(find_window '^Pebblecrest Studios$')
    if [ -z "$launcher_window" ]; then
        echo "run-demo.sh: the launcher window was not found" >&2
        return
    fi
    echo "Signing in as twostep/demo"
    xdotool mousemove --window "$launcher_window" 650 510 click 1
    xdotool type --delay 30 twostep
    xdotool mousemove --window "$launcher_window" 650 560 click 1
    xdotool type --delay 30 demo
    xdotool key Return
    prompt=$(find_window '^Two Step Authentication$')
    if [ -z "$prompt" ]; then
        echo "run-demo.sh: no two-step prompt appeared" >&2
        return
    fi
    xdotool mousemove --window "$prompt" 40 40
    xdotool type --delay 30 123456
    xdotool key Return
    game=$(find_window '^Pebblecrest \(stand-in game\)$')
    if [ -z "$game" ]; then
        echo "run-demo.sh: the game window did not appear" >&2
        return
    fi
    sleep 1
    xwd -root -silent | convert xwd:- "$demo/screenshot-game.png"
    # The launcher comes back when the game has ended and checks for updates again.
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name '^Pebblecrest \(stand-in game\)$' >/dev/null 2>&1 || break
        sleep 0.2
    done
    sleep 2
    xwd -root -silent | convert xwd:- "$demo/screenshot-after-game.png"
    echo "Screenshots saved: $demo/screenshot-game.png (the game started)," \
        "$demo/screenshot-after-game.png (the launcher after the game)"
}

# Opens the settings dialog with its button, takes its picture and closes it with Escape
# (Cancel), before the sign-in needs the main window again.
show_settings() {
    local launcher_window dialog
    launcher_window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Pebblecrest Studios$' |
        head -1)
    [ -n "$launcher_window" ] || return
    xdotool mousemove --window "$launcher_window" 753 289 click 1
    dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^Settings$' | head -1)
    if [ -z "$dialog" ]; then
        echo "run-demo.sh: the settings dialog did not open" >&2
        return
    fi
    sleep 1
    xwd -root -silent | convert xwd:- "$demo/screenshot-settings.png"
    xdotool mousemove --window "$dialog" 100 60 key Escape
    sleep 0.5
    echo "Screenshot saved: $demo/screenshot-settings.png (the settings dialog)"
}

# The driver warning comes before the launcher's window; it is saved and closed so that the
# rest of the demo can go on.
show_gpu_warning() {
    local box
    if ! command -v xdotool >/dev/null; then
        sleep 2
        xwd -root -silent | convert xwd:- "$demo/screenshot-gpu-warning.png"
        echo "xdotool is not installed: close the driver warning to go on" >&2
        return
    fi
    box=$(timeout 30 xdotool search --sync --onlyvisible --name '^GPU Error$' 2>/dev/null | head -1)
    if [ -z "$box" ]; then
        echo "run-demo.sh: the driver warning did not appear" >&2
        return
    fi
    sleep 0.5
    xwd -root -silent | convert xwd:- "$demo/screenshot-gpu-warning.png"
    echo "Screenshot saved: $demo/screenshot-gpu-warning.png (the driver warning)"
    xdotool mousemove --window "$box" 20 20
    xdotool key Return
}

# Pictures of the news area (the cards, scrolled one card further each time, side by side) and
# of the first article's window, opened with a left press on its card and closed with another.
show_news() {
    local launcher_window news=361x331+90+330 card="265 470"
    launcher_window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Pebblecrest Studios$' \
        2>/dev/null | head -1)
    [ -n "$launcher_window" ] || return 0
    # shellcheck disable=SC2086
    xdotool mousemove --window "$launcher_window" $card
    for step in 0 1 2; do
        [ "$step" = 0 ] || xdotool click --repeat 4 --delay 50 5
        sleep 0.5
        xwd -root -silent | convert xwd:- -crop "$news" +repage "$demo/news-$step.png"
    done
    convert "$demo"/news-0.png "$demo"/news-1.png "$demo"/news-2.png +append \
        "$demo/screenshot-news.png"
    rm -f "$demo"/news-[0-9].png
    xdotool click --repeat 8 --delay 50 4
    sleep 0.5
    xdotool click 1
    sleep 1
    # On a bare Xvfb without a window manager the article window stays black on the root picture
    # until it is first moved, although its own picture is right; that picture is laid over the
    # root picture at the window's place.
    local article x y
    article=$(xdotool search --onlyvisible --name '^News$' 2>/dev/null | head -1)
    xwd -root -silent | convert xwd:- "$demo/screenshot-article.png"
    if [ -n "$article" ]; then
        eval "$(xdotool getwindowgeometry --shell "$article")"
        x=$X
        y=$Y
        # Cut to the window's outline, as the mask cuts it on screen.
        import -window "$article" "$demo/article-window.png"
        convert "$demo/article-window.png" \( resources/images/news_background_mask.png \
            -filter point -resize 400x300! -alpha extract \) -alpha off -compose CopyOpacity \
            -composite "$demo/article-window.png"
        convert "$demo/screenshot-article.png" "$demo/article-window.png" -geometry "+$x+$y" \
            -composite "$demo/screenshot-article.png"
        rm -f "$demo/article-window.png"
    fi
    xdotool click 1
    sleep 0.5
    echo "Screenshots saved: $demo/screenshot-news.png (the news cards)," \
        "$demo/screenshot-article.png (an article window)"
}

if [ -z "${DISPLAY:-}" ]; then
    exec 3>"$demo/xvfb.display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 50); do
        [ -s "$demo/xvfb.display" ] && break
        sleep 0.1
    done
    export DISPLAY=":$(cat "$demo/xvfb.display")"
    echo "Starting the launcher on the virtual display $DISPLAY"
    # Inherited by the stand-in game, which closes itself after that many milliseconds.
    (cd "$demo/install" && PEBBLECREST_STANDIN_EXIT_AFTER_MS=6000 exec "$launcher") &
    launcher_pid=$!
    if [ "$gpu_warning" = 1 ]; then
        show_gpu_warning
    fi
    # The large file of the release arrives slowly on purpose, so the first picture shows the
    # update under way and the second the finished check.
    sleep 3
    xwd -root -silent | convert xwd:- "$demo/screenshot-updating.png"
    sleep 6
    xwd -root -silent | convert xwd:- "$demo/screenshot.png"
    echo "Screenshots saved: $demo/screenshot-updating.png (during the update)," \
        "$demo/screenshot.png (after it)"
    if command -v xdotool >/dev/null; then
        show_news
        show_settings
        sign_in
    else
        echo "xdotool is not installed: the sign-in and the game start are not shown"
    fi
else
    echo "Starting the launcher; sign in as demo/demo, or twostep/demo with code 123456"
    (cd "$demo/install" && exec "$launcher") &
    launcher_pid=$!
    wait "$launcher_pid" || true
    launcher_pid=""
fi
