# Praat's formant track of a sound file, for comparison with the EpR resonances:
#   praat --run praat_formants.praat <sound file> <time step in seconds> <formant ceiling in Hz>
# prints one line per formant frame: time, F1 and F2 in Hz (--undefined-- where Praat finds none).
form Formants
    sentence Sound_file
    positive Time_step 0.01
    positive Ceiling 5500
endform
Read from file: sound_file$
To Formant (burg): time_step, 5, ceiling, 0.025, 50
frames = Get number of frames
for i to frames
    t = Get time from frame number: i
    f1 = Get value at time: 1, t, "hertz", "linear"
    f2 = Get value at time: 2, t, "hertz", "linear"
    appendInfoLine: fixed$(t, 6), " ", fixed$(f1, 3), " ", fixed$(f2, 3)
endfor
