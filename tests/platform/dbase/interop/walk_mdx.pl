#!/usr/bin/perl
# Walks a production index with Perl's XBase::Index:
#   walk_mdx.pl FILE.MDX        prints "tag NAME" for every tag
#   walk_mdx.pl FILE.MDX TAG    prints "KEY|RECNO" for every entry of TAG in index order, KEY in
#                               hexadecimal (all key bytes, padding included)
use strict;
use warnings;
use XBase::Index;

my ($file, $tag) = @ARGV;
my $index = XBase::Index->new($file, defined $tag ? ('tag' => $tag) : ())
    or die "XBase::Index cannot open $file: " . XBase::Index->errstr;
if (!defined $tag) {
    print "tag $_\n" for $index->tags;
    exit 0;
}
$index->prepare_select or die "prepare_select: " . $index->errstr;
while (my ($key, $recno) = $index->fetch) {
    print unpack('H*', $key), '|', $recno, "\n";
}
die "walk of $tag ended with an error: " . $index->errstr . "\n" if $index->errstr;
