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

# The builder stores each analysed track whole, as older databases held them, with the articulations
# between two voiced phonemes in three regions (silence, the transition centred on the consonant-to-vowel
# boundary, the rest of the vowel); --convert then runs the database jobs SplitTracks (the residual split
# from the EpR tracks into tracks of their own) and DivideVoicedArticulations (the transition divided in
# two at its middle, the phoneme boundary), which gives the layout "Add region to database" makes. A voiced
# articulation is then only its transition (m a: 0.27 s of the 0.70 s recording), and the stationary player
# sings the rest of the vowel from the vowel's templates.
"$builder" "$PWD" demo dictionary.txt manifest.txt --language 2 --epr "$PWD" --convert

cat > README.txt <<'TXT'
Demo singer database, built by scripts/make-demo-singer.sh from espeak-ng voice (no other recording).
demo/singer.inf opens it; demo.dat is its root file. recordings/ holds the sung vowels and syllables,
manifest.txt says what each became, dictionary.txt is the database's phonetic dictionary.
template.sms opens with "Open singer template..."; phonetic.sms is the phonetic track it sings.
Rebuild: scripts/make-demo-singer.sh build/test/lumeros_build_singerdb <this folder>
TXT
