#!/usr/bin/perl
# Stand-in for the sequence-model script (tests only): from the phoneme list (the argument after
# "-endsil silE") writes <prefix>.2gram, <prefix>.3gram.rev and <prefix>.dict (silB, the phones, silE)
# with CR LF line ends, and records its call like the other stand-ins.
use strict;
use warnings;
use Cwd qw(abs_path getcwd);
use File::Basename qw(dirname);

my $segmenter = dirname(dirname(abs_path($0)));
mkdir "$segmenter/calls";
opendir(my $dh, "$segmenter/calls") or die;
my $n = grep { !/^\./ } readdir($dh);
closedir($dh);
my $base = "$segmenter/calls/$n-perl";
open(my $args, '>', "$base.args") or die;
print $args "cwd=" . getcwd() . "\n";
print $args "arg=$_\n" for ('perl', $0, @ARGV);
close($args);
open(my $in, '>', "$base.stdin") or die;
print $in $_ while <STDIN>;
close($in);
my $mode = '';
if (open(my $m, '<', "$segmenter/mode.perl")) { $mode = <$m> // ''; chomp $mode; }
exit 2 if $mode eq 'fail';
my ($list, $prefix) = @ARGV[6, 7];
open(my $l, '<', $list) or die "no phoneme list $list";
my @phones = map { chomp; $_ } <$l>;
close($l);
for my $suffix ('.2gram', '.3gram.rev') {
    open(my $o, '>', "$prefix$suffix") or die;
    print $o "n-gram of " . scalar(@phones) . " phones\r\n";
    close($o);
}
open(my $d, '>', "$prefix.dict") or die;
print $d "$_\r\n" for ('silB', @phones, 'silE');
close($d);
print "sequence model of " . scalar(@phones) . " phones\n";
