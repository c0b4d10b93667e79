#!/usr/bin/env bash
# Starts Icecast 2 relaying our live stream, for the same load against it.
#   run_icecast.sh SOURCE_PORT ICECAST_PORT CORES BURST_BYTES -> prints Icecast's pid
# It relays http://127.0.0.1:SOURCE_PORT/aircaster.mp3?src=1&kbps=24 as /live, with room for
# 20000 listeners and a burst on connect of BURST_BYTES (our server's 32-chunk backlog).
set -euo pipefail
source_port=$1 port=$2 cores=$3 burst=$4
work=${WORK:-$(mktemp -d /tmp/icecast-load-XXXXXX)}
mkdir -p "$work/log"
chown nobody:nogroup "$work/log"
cat > "$work/icecast.xml" <<XML
<icecast>
  <limits>
    <clients>20000</clients><sources>4</sources><queue-size>524288</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout>
    <source-timeout>10</source-timeout><burst-on-connect>1</burst-on-connect>
    <burst-size>$burst</burst-size>
  </limits>
  <authentication>
    <source-password>load</source-password><relay-password>load</relay-password>
    <admin-user>admin</admin-user><admin-password>load</admin-password>
  </authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <relay>
    <server>127.0.0.1</server><port>$source_port</port>
    <mount>/aircaster.mp3?src=1&amp;kbps=24</mount><local-mount>/live</local-mount>
    <on-demand>0</on-demand><relay-shoutcast-metadata>0</relay-shoutcast-metadata>
  </relay>
  <fileserve>0</fileserve>
  <paths>
    <basedir>/usr/share/icecast2</basedir><logdir>$work/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>
  </paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group></changeowner></security>
</icecast>
XML
ulimit -n "$(ulimit -Hn)"
taskset -c "$cores" icecast2 -c "$work/icecast.xml" > "$work/icecast.out" 2>&1 &
echo $!
