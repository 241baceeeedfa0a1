# Sourced by the benchmarks that play on a sound server (after tests/support/offline_device.sh).

# dz_private_pulse DIR: a private PulseAudio server whose only output is a null sink (it takes
# the samples at the real rate and plays them nowhere), reached through XDG_RUNTIME_DIR=DIR/run.
# Sets pulse_pid; the caller stops it (kill "$pulse_pid") when it is done.
dz_private_pulse() {
  unset PULSE_SERVER
  export XDG_RUNTIME_DIR=$1/run
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    -L "module-null-sink sink_name=nullsink" -L module-native-protocol-unix >"$1/pulse.log" 2>&1 &
  pulse_pid=$!
  local _
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done
  cat "$1/pulse.log" >&2
  return 1
}
