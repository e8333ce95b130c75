# The product as hosts, users and packages know it, for every part of the
# build. Hosts store the LV2 URIs in their sessions, so they never change once
# released.
set(KV7_COMPANY "Quenmar Pedals")
set(KV7_PRODUCT "KV-7 Fuzz")
set(KV7_MONO_PRODUCT "KV-7 Fuzz Mono")
set(KV7_LV2_URI "urn:quenmar-pedals:kv7-fuzz")
set(KV7_MONO_LV2_URI "urn:quenmar-pedals:kv7-fuzz-mono")
# The VST3 category hosts file the pedal under, which its preset files name too.
set(KV7_VST3_CATEGORY "Fx")
# The licence, by its SPDX identifier (LICENSE), and as LV2 descriptions name it.
set(KV7_LICENSE "AGPL-3.0-or-later")
set(KV7_LICENSE_URI "http://spdx.org/licenses/AGPL-3.0-or-later")
# The app as desktops and software centres know it (AppStream's component ID),
# and the maker's web site they link to (the VST3 factory names none).
set(KV7_APP_ID "com.quenmarpedals.kv7fuzz")
set(KV7_HOMEPAGE "https://quenmar-pedals.com/")
# Where users and distributions write to the maker: the package's Maintainer
# (debian/control names it in Debian's own format) and the LV2 pedals'
# maintainer.
set(KV7_MAINTAINER_EMAIL "packages@quenmar-pedals.com")
# What the pedal is, in a line, as software centres and LV2 hosts show it.
set(KV7_SUMMARY "Guitar fuzz pedal with Sustain, Tone and Volume knobs")
# The LV2 pedals' release as the LV2 core reads it (lv2:minorVersion and
# lv2:microVersion): an even minor version above zero and an even micro
# version, raised to the next such with every change of the ports or the face
# (mod-ui keys the pictures it keeps on it).
set(KV7_LV2_MINOR_VERSION 2)
set(KV7_LV2_MICRO_VERSION 0)
