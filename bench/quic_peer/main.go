// An independent QUIC peer for bench/quic_throughput: one stream over a raw
// ALPN, with transport values matching Norvale's.
//
//	quic_peer recv          listens on 127.0.0.1, prints "port N", takes one
//	                        unidirectional stream to its end, prints
//	                        "bytes B seconds S cpu C" and closes the connection
//	quic_peer send ADDR N   connects, sends N bytes on one unidirectional
//	                        stream, waits for the receiver's close and prints
//	                        "cpu C"
//	quic_peer echoed        listens on 127.0.0.1, prints "port N", sends back
//	                        what arrives on one bidirectional stream until its
//	                        end, waits for the client's close and prints
//	                        "cpu C"
//	quic_peer echo ADDR N   connects, writes N bytes on one bidirectional
//	                        stream while reading them back, prints
//	                        "bytes B seconds S cpu C" and closes the connection
//
// Seconds run from the stream's arrival (the echo: its opening) to its end;
// CPU seconds cover the same span of this process. GOMAXPROCS sets the
// threads it runs on.
package main

import (
	"context"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/tls"
	"crypto/x509"
	"fmt"
	"io"
	"math/big"
	"net/netip"
	"os"
	"strconv"
	"syscall"
	"time"

	"github.com/lucas-clemente/quic-go"
)

const alpn = "bench/1"

func transport() *quic.Config {
	return &quic.Config{
		MaxIdleTimeout:                 20 * time.Second,
		InitialStreamReceiveWindow:     16 << 20,
		MaxStreamReceiveWindow:         16 << 20,
		InitialConnectionReceiveWindow: 32 << 20,
		MaxConnectionReceiveWindow:     32 << 20,
		MaxIncomingUniStreams:          16,
		MaxIncomingStreams:             100,
	}
}

func cpuSeconds() float64 {
	var u syscall.Rusage
	syscall.Getrusage(syscall.RUSAGE_SELF, &u)
	return float64(u.Utime.Sec+u.Stime.Sec) + float64(u.Utime.Usec+u.Stime.Usec)/1e6
}

func selfSignedCertificate() tls.Certificate {
	key, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	check(err)
	template := x509.Certificate{SerialNumber: big.NewInt(1), NotBefore: time.Now().Add(-time.Hour),
		NotAfter: time.Now().Add(time.Hour)}
	der, err := x509.CreateCertificate(rand.Reader, &template, &template, &key.PublicKey, key)
	check(err)
	return tls.Certificate{Certificate: [][]byte{der}, PrivateKey: key}
}

func check(err error) {
	if err != nil {
		fmt.Fprintln(os.Stderr, "quic_peer:", err)
		os.Exit(1)
	}
}

func receive() {
	listener := listen()
	conn, err := listener.Accept(context.Background())
	check(err)
	stream, err := conn.AcceptUniStream(context.Background())
	check(err)
	started, cpuBefore := time.Now(), cpuSeconds()
	n, err := io.CopyBuffer(io.Discard, stream, make([]byte, 1<<20))
	check(err)
	seconds, cpu := time.Since(started).Seconds(), cpuSeconds()-cpuBefore
	conn.CloseWithError(0, "")
	fmt.Printf("bytes %d seconds %f cpu %f\n", n, seconds, cpu)
}

func dial(address string) quic.Connection {
	tlsConfig := &tls.Config{InsecureSkipVerify: true, NextProtos: []string{alpn}}
	conn, err := quic.DialAddr(address, tlsConfig, transport())
	check(err)
	return conn
}

// Writes `total` bytes in chunks of 1 MiB and closes the stream's sending side.
func writeAll(stream quic.SendStream, total int64) {
	chunk := make([]byte, 1<<20)
	for i := range chunk {
		chunk[i] = 0x42
	}
	for sent := int64(0); sent < total; sent += int64(len(chunk)) {
		_, err := stream.Write(chunk[:min(int64(len(chunk)), total-sent)])
		check(err)
	}
	check(stream.Close())
}

func send(address string, total int64) {
	conn := dial(address)
	cpuBefore := cpuSeconds()
	stream, err := conn.OpenUniStream()
	check(err)
	writeAll(stream, total)
	<-conn.Context().Done()
	fmt.Printf("cpu %f\n", cpuSeconds()-cpuBefore)
}

func listen() quic.Listener {
	tlsConfig := &tls.Config{Certificates: []tls.Certificate{selfSignedCertificate()}, NextProtos: []string{alpn}}
	listener, err := quic.ListenAddr("127.0.0.1:0", tlsConfig, transport())
	check(err)
	fmt.Printf("port %d\n", listener.Addr().(interface{ AddrPort() netip.AddrPort }).AddrPort().Port())
	return listener
}

func echoed() {
	listener := listen()
	conn, err := listener.Accept(context.Background())
	check(err)
	stream, err := conn.AcceptStream(context.Background())
	check(err)
	cpuBefore := cpuSeconds()
	_, err = io.CopyBuffer(stream, stream, make([]byte, 1<<20))
	check(err)
	check(stream.Close())
	<-conn.Context().Done()
	fmt.Printf("cpu %f\n", cpuSeconds()-cpuBefore)
}

func echo(address string, total int64) {
	conn := dial(address)
	started, cpuBefore := time.Now(), cpuSeconds()
	stream, err := conn.OpenStreamSync(context.Background())
	check(err)
	go writeAll(stream, total)
	n, err := io.CopyBuffer(io.Discard, stream, make([]byte, 1<<20))
	check(err)
	seconds, cpu := time.Since(started).Seconds(), cpuSeconds()-cpuBefore
	conn.CloseWithError(0, "")
	fmt.Printf("bytes %d seconds %f cpu %f\n", n, seconds, cpu)
}

func min(a, b int64) int64 {
	if a < b {
		return a
	}
	return b
}

func main() {
	switch {
	case len(os.Args) == 2 && os.Args[1] == "recv":
		receive()
	case len(os.Args) == 4 && os.Args[1] == "send":
		total, err := strconv.ParseInt(os.Args[3], 10, 64)
		check(err)
		send(os.Args[2], total)
	case len(os.Args) == 2 && os.Args[1] == "echoed":
		echoed()
	case len(os.Args) == 4 && os.Args[1] == "echo":
		total, err := strconv.ParseInt(os.Args[3], 10, 64)
		check(err)
		echo(os.Args[2], total)
	default:
		fmt.Fprintln(os.Stderr, "usage: quic_peer recv | quic_peer send ADDR BYTES | quic_peer echoed | quic_peer echo ADDR BYTES")
		os.Exit(2)
	}
}
