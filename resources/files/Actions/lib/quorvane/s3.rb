# frozen_string_literal: true

require 'net/http'
require 'openssl'
require 'time'
require 'quorvane/upload'

module Quorvane
  # Uploads to a bucket of the storage service: https only, path-style addresses, requests signed
  # with Signature Version 4, the file streamed from disk.
  class S3
    SERVICE = 's3'
    CHUNK = 1 << 20

    def initialize(server:, access_key_id:, secret:, bucket:)
      @endpoint = server.to_s.strip.sub(%r{\Ahttps://}, '').split('/').first.to_s
      @host, port = @endpoint.match(/\A(\[[^\]]*\]|[^:]+)(?::(\d+))?\z/)&.captures
      raise Upload::UploadError, "The server name \"#{@endpoint}\" is not valid" unless @host&.match?(Upload::HOST)

      @port = port ? Upload.port(port, 443) : 443
      raise Upload::UploadError, 'No access key id is set for this action' if access_key_id.to_s.empty?
      raise Upload::UploadError, 'No secret access key is set for this action' if secret.to_s.empty?
      raise Upload::UploadError, "The bucket name \"#{bucket}\" is not valid" unless bucket.to_s.match?(/\A[a-z0-9_.-]{3,63}\z/)

      @access_key_id = access_key_id
      @secret = secret
      @bucket = bucket
      @region = S3.region_of(@host)
    end

    # The region named by the endpoint ("s3.eu-west-1.amazonaws.com", "s3-eu-west-1..."); the US one
    # for every other host.
    def self.region_of(host)
      match = host.match(/\As3[.-]([a-z0-9-]+)\.amazonaws\.com\z/)
      match && match[1] != 'external-1' ? match[1] : 'us-east-1'
    end

    def put(path, key)
      digest = OpenSSL::Digest.new('SHA256')
      # One buffer for the whole pass: a new string per chunk left the memory to the collector.
      buffer = String.new(capacity: CHUNK)
      File.open(path, 'rb') { |file| digest.update(buffer) while file.read(CHUNK, buffer) }
      File.open(path, 'rb') do |file|
        request = Net::HTTP::Put.new(object_path(key))
        request['Content-Type'] = 'application/octet-stream'
        request['Content-Length'] = File.size(path).to_s
        request['x-amz-acl'] = 'public-read'
        request.body_stream = file
        perform(request, digest.hexdigest)
      end
    end

    # Whether the bucket answers to these credentials.
    def check
      perform(Net::HTTP::Head.new("/#{Upload.encode(@bucket)}"), OpenSSL::Digest.hexdigest('SHA256', ''))
    end

    private

    def object_path(key)
      "/#{Upload.encode(@bucket)}/#{Upload.encode_path(key.split('/'))}"
    end

    def perform(request, payload_hash)
      sign(request, payload_hash)
      response = connection.request(request)
      return response if response.is_a?(Net::HTTPSuccess)

      raise Upload::UploadError, failure(response)
    rescue OpenSSL::SSL::SSLError, SystemCallError, IOError, Timeout::Error, SocketError => e
      raise Upload::UploadError, "Could not reach #{@endpoint}: #{e.message}"
    end

    def failure(response)
      code = response.body.to_s[%r{<Code>([^<]*)</Code>}, 1]
      case response.code
      when '403' then "Access denied by #{@endpoint}#{code ? " (#{code})" : ''}: check the access key id and secret"
      when '404' then "The bucket \"#{@bucket}\" was not found"
      else "#{@endpoint} answered #{response.code} #{response.message}#{code ? " (#{code})" : ''}"
      end
    end

    def connection
      @connection ||= begin
        http = Net::HTTP.new(@host.delete('[]'), @port)
        http.use_ssl = true
        http.verify_mode = OpenSSL::SSL::VERIFY_PEER
        http.open_timeout = 30
        http.read_timeout = 300
        http
      end
    end

    def sign(request, payload_hash)
      request['Host'] = @endpoint
      request['x-amz-content-sha256'] = payload_hash
      request['Authorization'] = S3.authorization(method: request.method, path: request.path, headers: request.to_hash,
                                                  payload_hash: payload_hash, time: Time.now, region: @region,
                                                  access_key_id: @access_key_id, secret: @secret) do |stamp|
        request['x-amz-date'] = stamp
      end
    end

    # The Authorization header of a request: host, range and the x-amz- headers signed. Yields the
    # request's x-amz-date, which the caller must send.
    def self.authorization(method:, path:, headers:, payload_hash:, time:, region:, access_key_id:, secret:)
      stamp = time.utc.strftime('%Y%m%dT%H%M%SZ')
      day = time.utc.strftime('%Y%m%d')
      yield stamp if block_given?
      values = headers.to_h { |name, value| [name.downcase, Array(value).join(',').strip] }
      values['x-amz-date'] = stamp
      names = values.keys.select { |name| %w[host range].include?(name) || name.start_with?('x-amz-') }.sort
      canonical = [method, path.split('?').first, path.split('?', 2)[1].to_s,
                   names.map { |name| "#{name}:#{values[name]}\n" }.join, names.join(';'), payload_hash].join("\n")
      scope = "#{day}/#{region}/#{SERVICE}/aws4_request"
      to_sign = ['AWS4-HMAC-SHA256', stamp, scope, OpenSSL::Digest.hexdigest('SHA256', canonical)].join("\n")
      key = [day, region, SERVICE, 'aws4_request'].inject("AWS4#{secret}") do |k, part|
        OpenSSL::HMAC.digest('SHA256', k, part)
      end
      "AWS4-HMAC-SHA256 Credential=#{access_key_id}/#{scope}, SignedHeaders=#{names.join(';')}, " \
        "Signature=#{OpenSSL::HMAC.hexdigest('SHA256', key, to_sign)}"
    end
  end
end
