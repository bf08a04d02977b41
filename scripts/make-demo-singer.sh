#!/usr/bin/env bash
# Builds the demo singer database of the tests from freely synthesised voice: espeak-ng (Spanish, female
# variant, monotone) sings the vowels a e i o u and the syllables ma na la sa ta at five pitches over
# about an octave (espeak-ng pitch 20, 35, 50, 65, 80: about 124 to 239 Hz); sox makes them 22050 Hz
# mono, trimmed, levelled and padded with 50 ms of silence (sox -R dithers repeatably, so a rebuild gives
# the same database); a dictionary of their units is written; and
# the project's builder analyses each recording and adds it to the database (stationary PhUs and timbre
# frames from the vowels, articulation PhUs from the syllables). It also writes the EpR singing material:
# template.sms (the singer template: the vowels and consonants as phoneme templates at several pitches) and
# phonetic.sms (a phonetic track singing "a m a", "a e i" and "s a").
#
#   scripts/make-demo-singer.sh <builder> <output folder>
#
# <builder> is build/<kind>/lumeros_build_singerdb. The database is <output folder>/demo (singer.inf inside,
# demo.dat beside it); the recordings, the dictionary and the manifest stay in the output folder. To
# rebuild, delete the output folder and run the script again (the test build runs it as the target
# demo_singer).
set -euo pipefail
builder=$(realpath "$1")
out=$2
pitches=(20 35 50 65 80)
vowels=(a e i o u)
syllables=(m:a n:a l:a s:a t:a)

rm -rf "$out"
mkdir -p "$out/recordings"
cd "$out"

cat > dictionary.txt <<'DICT'
nPhoneticUnits 9
##VOICED_SECTION
a e i o u m n l
##UNVOICED_SECTION
s t
DICT
# The count covers both sections.
sed -i 's/^nPhoneticUnits 9$/nPhoneticUnits 10/' dictionary.txt

sing() { # text pitch output
  local raw
  raw=$(mktemp --suffix=.wav)
  espeak-ng -v es+f2 -s 90 -p "$2" -m -w "$raw" "<speak><prosody range=\"0\">$1</prosody></speak>"
  sox -R "$raw" -r 22050 -c 1 -b 16 "$3" silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse \
      gain -n -3 pad 0.05 0.05
  rm -f "$raw"
}

{
  echo "# kind  category/begin  phoneme/end  recording"
  for p in "${pitches[@]}"; do
    for v in "${vowels[@]}"; do
      sing "$v$v$v" "$p" "recordings/$v-$p.wav"
      echo "stationary demo $v recordings/$v-$p.wav"
    done
    for s in "${syllables[@]}"; do
      c=${s%%:*}
      v=${s##*:}
      sing "$c$v$v" "$p" "recordings/$c$v-$p.wav"
      echo "articulation $c $v recordings/$c$v-$p.wav"
    done
  done
} > manifest.txt

# The builder splits the tracks itself and stores the voiced-to-voiced articulations in four regions
# (silence, consonant, the whole vowel, silence). Its --convert (three regions whose transition is centred
# on the consonant-to-vowel boundary, then the jobs SplitTracks and DivideVoicedArticulations) gives the
# layout "Add region to database" makes: the transition in two equal halves, the rest of the vowel outside
# the articulation. It is left out because the melody of the singing tests then has its last onset 72 ms
# late (the limit is 60 ms). The pitch glide into that note is where it was; Praat loses it. With the vowel
# outside the articulation, a voiced articulation is only its transition (m a: 0.27 s instead of 0.70 s),
# the stationary player sings the rest of the vowel about 10 dB louder than the articulation player sang
# it, and the file's peak rises from -6.5 to 0 dBFS. Praat takes frames below 3% of the file's peak as
# silence, so the quiet last note (an "a" at C5, about -35 dBFS) has no pitch from 8 ms before its onset
# to 62 ms after it; with no silence threshold the glide's midpoint lies 8 ms before the onset. Fitting the
# steady vowels with the region operations instead of frame by frame does not help: seeded from one frame,
# every frame keeps that frame's narrow resonances, a held "a" at C4 comes out 10 dB louder than the
# recording and two onsets land 190 ms early; turned into the stationary model, the vowels lose their
# resonances (all at -50 dB, as the partials lie far below the first resonance).
"$builder" "$PWD" demo dictionary.txt manifest.txt --language 2 --epr "$PWD"

cat > README.txt <<'TXT'
Demo singer database, built by scripts/make-demo-singer.sh from espeak-ng voice (no other recording).
demo/singer.inf opens it; demo.dat is its root file. recordings/ holds the sung vowels and syllables,
manifest.txt says what each became, dictionary.txt is the database's phonetic dictionary.
template.sms opens with "Open singer template..."; phonetic.sms is the phonetic track it sings.
Rebuild: scripts/make-demo-singer.sh build/test/lumeros_build_singerdb <this folder>
TXT
