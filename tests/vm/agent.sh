#!/bin/sh
# The guest's agent: the run-time folders a desktop has, udev (so that the device monitor sees
# the cameras as on a desktop), then each /out/cmd/NAME.sh the host drops in, one at a time, in
# the order of their names; output to NAME.out, exit status to NAME.rc.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /run/udev
echo guest > /proc/sys/kernel/hostname
/lib/systemd/systemd-udevd --daemon > /dev/null 2>&1
udevadm trigger --action=add > /dev/null 2>&1
udevadm settle -t 10
cut -d' ' -f1 /proc/uptime > /out/ready
while :; do
    for f in /out/cmd/*.sh; do
        [ -e "$f" ] || continue
        b=${f%.sh}
        mv "$f" "$b.run"
        sh "$b.run" > "$b.out" 2>&1 < /dev/null
        echo $? > "$b.rc"
    done
    sleep 0.2
done
